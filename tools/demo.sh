#!/bin/sh
# Builds the app and shows it on the bundled local web app (http://localhost:5173).
set -eu
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "make demo: no display here (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
    echo "Run it in a desktop session, or start one first, e.g. 'Xvfb :1 & DISPLAY=:1 make demo'." >&2
    exit 1
fi

./tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target tarnel tarnel-webapp

./build/tools/webapp/tarnel-webapp --port 5173 &
webapp=$!
trap 'kill "$webapp" 2>/dev/null || true' EXIT INT TERM

echo "Tarnel on the local web app at http://localhost:5173 (close the window to end)."
TARNEL_URL=http://localhost:5173 ./build/src/tarnel "$@"
