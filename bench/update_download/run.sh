#!/bin/sh
# Builds and runs the update download benchmark: the app built for the local update
# server (with the test key) against curl. Extra arguments go to update_download_bench
# (e.g. --runs 5 --megabytes 100).
set -eu
cd "$(dirname "$0")/../.."
TARNEL_EXTRA_PACKAGES="curl" ./tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target tarnel_e2e_update tarnel_web_extension update_download_bench
exec build/bench/update_download/update_download_bench --app build/tests/e2e/tarnel_e2e_update \
  --extension build/src/web-extensions/tarnel-page-channel.so --key build/tests/e2e/update_key/test.key "$@"
