#!/usr/bin/env bash
# The PTT server for the live tests, once per test run (a CTest fixture):
#
#   peer_fixture.sh setup KIT DIR STATE    build the server in DIR (once), start it
#                                           afresh on two free loopback ports, and
#                                           write where it runs to STATE
#   peer_fixture.sh cleanup KIT DIR STATE  stop it
#
# STATE holds key=value lines read by the tests (tests/live/live_peer.cc):
# kit, dir, big5_port, utf8_port; or skipped=REASON when the server cannot run
# here, in which case the live tests skip (and so does setup, exit status 77).
# With CI set, that is a failure instead: CI must run them. Each start begins
# with empty data, so that a test run sees only what its tests load.
set -euo pipefail

command=${1:?usage: peer_fixture.sh setup|cleanup KIT DIR STATE}
kit=${2:?KIT}
dir=${3:?DIR}
state=${4:?STATE}
peer="$kit/ptt-peer"
times="${state%.env}.times"
build_log="${state%.env}.build.log"

skip() {
    if [ -n "${CI:-}" ]; then
        echo "live tests: $1; CI must run them" >&2
        exit 1
    fi
    echo "skipped=$1" >"$state"
    echo "live tests SKIPPED: $1"
    exit 77
}

# pttbbs compiles its home in and runs as user bbs, which must reach DIR: every
# directory above it must be searchable by others, and the path short.
reachable() {
    local d=$1
    [ ${#d} -le 100 ] || return 1
    while [ "$d" != / ]; do
        d=$(dirname "$d")
        [ -n "$(find "$d" -maxdepth 0 -perm -o+x 2>/dev/null)" ] || return 1
    done
}

seconds_since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }'; }

case $command in
setup)
    rm -f "$state" "$times"
    [ -x "$peer" ] || skip "no PTT server kit at $kit"
    [ "$(id -u)" = 0 ] || skip "the PTT server kit needs root"
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd -P)
    if ! reachable "$dir"; then
        fallback="/var/tmp/quorrel-peer-$(printf '%s' "$dir" | sha256sum | cut -c1-12)"
        echo "live tests: user bbs cannot reach $dir; using $fallback"
        dir=$fallback
        mkdir -p "$dir"
    fi

    t0=$(date +%s.%N)
    "$peer" build "$dir" >"$build_log" 2>&1 || { cat "$build_log" >&2; exit 1; }
    build_time=$(seconds_since "$t0")

    # Whatever an earlier run left (it may have been killed): stopped, data erased.
    "$peer" stop "$dir" >/dev/null 2>&1 || true
    find "$dir/home" -mindepth 1 -maxdepth 1 ! -name bin ! -name etc -exec rm -rf {} +

    read -r big5_port utf8_port < <(python3 -c '
import socket
a, b = socket.socket(), socket.socket()
a.bind(("127.0.0.1", 0)); b.bind(("127.0.0.1", 0))
print(a.getsockname()[1], b.getsockname()[1])')
    t0=$(date +%s.%N)
    "$peer" start "$dir" --port "$big5_port" --utf8-port "$utf8_port"
    start_time=$(seconds_since "$t0")

    printf 'kit=%s\ndir=%s\nbig5_port=%s\nutf8_port=%s\n' "$kit" "$dir" "$big5_port" "$utf8_port" >"$state"
    echo "live tests: PTT server build ${build_time} s, start ${start_time} s (Big5 port $big5_port, UTF-8 port $utf8_port)" |
        tee "$times"
    ;;
cleanup)
    if [ -f "$state" ] && grep -q '^dir=' "$state"; then
        "$peer" stop "$(sed -n 's/^dir=//p' "$state")"
    fi
    rm -f "$state"
    ;;
*)
    echo "usage: peer_fixture.sh setup|cleanup KIT DIR STATE" >&2
    exit 2
    ;;
esac
