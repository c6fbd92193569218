#!/usr/bin/env bash
# What a dropped link adds to a run against the PTT server kit
# (../shared/ptt-peer, needs root): builds and starts the server in DIR
# (default /tmp/quorrel-bench-peer; the day's first run loads its board), runs
# build/bench/live_reconnect, and stops the server.
#
#   bash bench/live_reconnect.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
kit=$(cd ../shared/ptt-peer && pwd)
dir=${1:-/tmp/quorrel-bench-peer}

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target live_reconnect >/dev/null
mkdir -p "$dir"
"$kit/ptt-peer" build "$dir"
"$kit/ptt-peer" stop "$dir" >/dev/null 2>&1 || true
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$kit/ptt-peer" start "$dir" --port "$port"
trap '"$kit/ptt-peer" stop "$dir"' EXIT
build/bench/live_reconnect "$kit" "$dir" "$port"
