#!/usr/bin/env bash
# Runs a benchmark of the live session against the PTT server kit
# (../shared/ptt-peer, needs root): builds and starts the server in DIR, runs
# build/bench/PROGRAM, and stops the server.
#
#   bash bench/live_bench.sh live_round_trips [DIR [WINDOWS [DELAYS [DAYS]]]]
#       round trips, waits on the quiet limit and wall time per phase, for
#       each scan window, each delay added each way and each size of day
#       (default: 1 and the tool's window; 0,10,100 ms; days of 10, 600 and
#       2,000 articles as a busy board has them, among 20,000 results); with
#       PTT_PEER_ALLPOST=live (and the kit's other settings) in the
#       environment, on a server built that way, whose ALLPOST shows the
#       articles' pushes
#   bash bench/live_bench.sh live_reconnect [DIR]     what a dropped link adds
#
# Without DIR the server is built in a new folder (mktemp -d), which is
# removed at the end. A DIR of your own keeps the build, and the benchmark's
# board of the day, between runs: it is made when missing (its parent must
# exist) and refused when another user could have made or changed it.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/peer_dir.sh
case "${1:-}" in
  live_round_trips|live_reconnect) program=$1 ;;
  *) echo "usage: bash bench/live_bench.sh live_round_trips|live_reconnect [DIR]" >&2; exit 2 ;;
esac
kit=$(cd ../shared/ptt-peer && pwd)
# As the public service runs it: logind takes the connections (PTT_PEER_FRONT=mbbsd: mbbsd alone).
export PTT_PEER_FRONT=${PTT_PEER_FRONT:-logind}

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target "$program" >/dev/null
scratch=
if [ -n "${2:-}" ]; then
  dir=$(peer_own_dir "$2")
  peer_dir_reachable "$dir" ||
    { echo "user bbs cannot reach $dir: its parent folders must be searchable by others" >&2; exit 1; }
else
  dir=$(peer_scratch_dir)
  scratch=1
  trap 'rm -rf -- "$dir"' EXIT
fi
"$kit/ptt-peer" build "$dir"
"$kit/ptt-peer" stop "$dir" >/dev/null 2>&1 || true
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$kit/ptt-peer" start "$dir" --port "$port"
trap '"$kit/ptt-peer" stop "$dir"; if [ -n "$scratch" ]; then rm -rf -- "$dir"; fi' EXIT
"build/bench/$program" "$kit" "$dir" "$port" "${@:3}"
