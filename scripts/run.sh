#!/usr/bin/env bash
# Sets up, builds and starts the tool against PTT; with "offline", the version
# that talks to the built-in offline board service instead.
set -euo pipefail
cd "$(dirname "$0")/.."
program=quorrel
if [ "${1:-}" = offline ]; then program=quorrel-offline; fi
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target "$program" >/dev/null
exec "build/$program"
