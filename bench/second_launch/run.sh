#!/bin/sh
# Builds the app and runs the second-launch benchmark. Extra arguments go to
# second_launch_bench (e.g. --runs 9 --launches 20).
set -eu
cd "$(dirname "$0")/../.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target tarnel second_launch_bench
exec build/bench/second_launch/second_launch_bench --app build/src/tarnel "$@"
