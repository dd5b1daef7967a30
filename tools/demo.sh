#!/bin/sh
# Builds the demo and shows it: the app on the bundled local web app
# (http://localhost:5173) with every desktop feature on its first page, a sign-in
# through a tarnel://login link, and the next version offered from the local HTTPS
# update feed (https://localhost:5443), downloaded and installed with a restart.
#
# Everything the demo makes (a development CA, an update key pair, the bundles and the
# feed) lives in .demo/, outside the repository's history; the CA and the key pair are
# made on the first run and kept.
set -eu
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "make demo: no display here (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
    echo "Run it in a desktop session, or start one first, e.g. 'Xvfb :1 & DISPLAY=:1 make demo'." >&2
    exit 1
fi

./tools/install-deps.sh
demo=$(pwd)/.demo
mkdir -p "$demo/ca" "$demo/keys"

if [ ! -f "$demo/ca/server.pem" ]; then
    echo "Making the demo's development CA and its certificate for localhost."
    openssl req -x509 -days 3650 -subj "/CN=Tarnel Demo CA $(uname -n)" -newkey ec \
        -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$demo/ca/ca.key" -out "$demo/ca/ca.pem" 2>/dev/null
    openssl req -subj /CN=localhost -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -keyout "$demo/ca/server.key" -out "$demo/ca/server.csr" 2>/dev/null
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >"$demo/ca/server.ext"
    openssl x509 -req -days 3650 -in "$demo/ca/server.csr" -CA "$demo/ca/ca.pem" -CAkey "$demo/ca/ca.key" \
        -CAcreateserial -extfile "$demo/ca/server.ext" -out "$demo/ca/server.pem" 2>/dev/null
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tarnel-release tarnel-webapp
release=build/tools/release/tarnel-release
if [ ! -f "$demo/keys/update.pub" ]; then
    echo "Making the demo's update key pair."
    "$release" keygen --public-key "$demo/keys/update.pub" --secret-key "$demo/keys/update.key" >/dev/null
fi

# The demo build: the app that trusts the demo key and asks the local feed for updates,
# and its next version.
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEL_BUILD_TESTS=OFF -DTARNEL_DEMO=ON \
    -DTARNEL_UPDATE_ENDPOINT=https://localhost:5443/latest.json \
    -DTARNEL_UPDATE_PUBKEY="$(base64 -w0 "$demo/keys/update.pub")" >/dev/null
cmake --build build-demo -j"$(nproc)" --target tarnel tarnel_demo_next
next=$(cat build-demo/tools/demo/next_version.txt)

# A fresh bundle each run, so the update is offered again; the next version's bundle,
# packed, signed and described in the feed's manifest.
rm -rf "$demo/bundle" "$demo/next" "$demo/feed"
cmake --install build-demo --prefix "$demo/bundle/Tarnel" >/dev/null
cmake --install build-demo --prefix "$demo/next/Tarnel" >/dev/null
cp build-demo/tools/demo/next/tarnel-app "$demo/next/Tarnel/tarnel-app"
mkdir -p "$demo/feed"
archive="$demo/feed/tarnel-$next.tar.gz"
"$release" pack "$demo/next/Tarnel" "$archive" >/dev/null
"$release" sign --secret-key "$demo/keys/update.key" --trusted-comment "tarnel $next" "$archive" >/dev/null
"$release" manifest --version "$next" --notes "Versão de demonstração $next" \
    --pub-date "$(date -u +%Y-%m-%dT%H:%M:%SZ)" \
    --platform "linux-x86_64=https://localhost:5443/tarnel-$next.tar.gz,$archive.minisig" >"$demo/feed/latest.json"

./build/tools/webapp/tarnel-webapp --port 5173 --feed "$demo/feed" --cert "$demo/ca/server.pem" \
    --key "$demo/ca/server.key" &
webapp=$!
# tarnel: links from the browser reach this bundle while the demo runs.
"$demo/bundle/Tarnel/register.sh" >/dev/null
trap 'kill "$webapp" 2>/dev/null || true; "$demo/bundle/Tarnel/unregister.sh" >/dev/null 2>&1 || true' EXIT INT TERM

cat <<TEXT
Tarnel on the local web app at http://localhost:5173 (close the window to end).
- "Entrar pelo navegador" opens the sign-in page in your browser; it sends you back
  through a tarnel://login link (or run: $demo/bundle/Tarnel/tarnel 'tarnel://login?code=…').
- About ten seconds after start the app finds version $next on the local feed, downloads
  it with progress and offers "Reiniciar para atualizar" (page button or the Exibir menu).
TEXT
TARNEL_URL=http://localhost:5173 SSL_CERT_FILE="$demo/ca/ca.pem" "$demo/bundle/Tarnel/tarnel" "$@"
