#!/bin/sh
# Builds and runs the bridge round-trip benchmark: our app against a bare WebKitGTK
# script message handler. Extra arguments go to bridge_bench (e.g. --rounds 9).
set -eu
cd "$(dirname "$0")/../.."
./tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target tarnel bridge_bench
exec build/bench/bridge/bridge_bench --app build/src/tarnel "$@"
