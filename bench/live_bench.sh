#!/usr/bin/env bash
# Runs a benchmark of the live session against the PTT server kit
# (../shared/ptt-peer, needs root): builds and starts the server in DIR
# (default /tmp/quorrel-bench-peer; a day's first run loads the benchmark's
# board), runs build/bench/PROGRAM, and stops the server.
#
#   bash bench/live_bench.sh live_round_trips [DIR]   round trips and wall time
#   bash bench/live_bench.sh live_reconnect [DIR]     what a dropped link adds
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  live_round_trips|live_reconnect) program=$1 ;;
  *) echo "usage: bash bench/live_bench.sh live_round_trips|live_reconnect [DIR]" >&2; exit 2 ;;
esac
kit=$(cd ../shared/ptt-peer && pwd)
dir=${2:-/tmp/quorrel-bench-peer}

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target "$program" >/dev/null
mkdir -p "$dir"
"$kit/ptt-peer" build "$dir"
"$kit/ptt-peer" stop "$dir" >/dev/null 2>&1 || true
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$kit/ptt-peer" start "$dir" --port "$port"
trap '"$kit/ptt-peer" stop "$dir"' EXIT
"build/bench/$program" "$kit" "$dir" "$port"
