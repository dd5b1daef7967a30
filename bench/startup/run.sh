#!/bin/sh
# Builds and runs the start-up benchmark against our app (if built), MiniBrowser and
# chromium --app. Extra arguments go to startup_bench (e.g. --runs 9).
set -eu
cd "$(dirname "$0")/../.."
TARNEL_EXTRA_PACKAGES="chromium" ./tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target startup_bench
app=""
[ -x build/src/tarnel ] && app="--app build/src/tarnel"
# shellcheck disable=SC2086
exec build/bench/startup/startup_bench $app "$@"
