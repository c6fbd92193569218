#!/usr/bin/env bash
# The PTT server for the live tests, once per test run (a CTest fixture):
#
#   peer_fixture.sh setup KIT DIR STATE    build the server in DIR (once), start it
#                                           afresh on two free loopback ports, and
#                                           write where it runs to STATE
#   peer_fixture.sh cleanup KIT DIR STATE  stop it
#   peer_fixture.sh build KIT DIR STATE    only build it, ahead of a test run
#                                           (scripts/test.sh, while it compiles)
#
# STATE holds key=value lines read by the tests (tests/live/live_peer.cc):
# kit, dir, big5_port, utf8_port, front and the kit's build settings; or
# skipped=REASON when the server cannot run here, in which case the live tests
# skip (and so does setup, exit status 77).
# With CI set, that is a failure instead: CI must run them. Each start begins
# with empty data, so that a test run sees only what its tests load.
#
# DIR is made when missing, and refused when another user could have made or
# changed it (scripts/peer_dir.sh says why that matters). When user bbs cannot
# reach DIR, the server goes into a new folder made with mktemp -d instead,
# built afresh and removed at cleanup.
set -euo pipefail
. "$(dirname "$0")/../../scripts/peer_dir.sh"

command=${1:?usage: peer_fixture.sh setup|cleanup|build KIT DIR STATE}
kit=${2:?KIT}
dir=${3:?DIR}
state=${4:?STATE}
peer="$kit/ptt-peer"
# As the public service runs it: logind takes the connections and hands them
# to mbbsd after the login (PTT_PEER_FRONT=mbbsd: mbbsd alone).
export PTT_PEER_FRONT=${PTT_PEER_FRONT:-logind}
# The kit's build settings (its README): pfterm, the public service's screen
# layer, unless PTT_PEER_SCREEN=legacy asks for the older screen.c; and the
# public service's options PTT_PEER_ALLPOST=live, PTT_PEER_FROMD=1 and
# PTT_PEER_COOLDOWN=1. Each combination is a build of its own beside DIR.
settings=
if [ "${PTT_PEER_SCREEN:-}" = legacy ]; then dir="$dir-legacy"; settings+=" screen=legacy"; fi
if [ "${PTT_PEER_ALLPOST:-}" = live ]; then dir="$dir-allpost"; settings+=" allpost=live"; fi
if [ "${PTT_PEER_FROMD:-}" = 1 ]; then dir="$dir-fromd"; settings+=" fromd=1"; fi
if [ "${PTT_PEER_COOLDOWN:-}" = 1 ]; then dir="$dir-cooldown"; settings+=" cooldown=1"; fi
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

seconds_since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }'; }

case $command in
setup)
    rm -f "$state" "$times"
    [ -x "$peer" ] || skip "no PTT server kit at $kit"
    [ "$(id -u)" = 0 ] || skip "the PTT server kit needs root"
    mkdir -p "$(dirname "$dir")"
    dir=$(peer_own_dir "$dir")
    scratch=
    # pttbbs compiles its home in and runs as user bbs, which must reach DIR.
    if ! peer_dir_reachable "$dir"; then
        wanted=$dir
        dir=$(peer_scratch_dir)
        scratch=1
        trap 'rm -rf -- "$dir"' EXIT  # until cleanup knows of it
        echo "live tests: user bbs cannot reach $wanted; building the server in $dir for this run"
    fi

    # The stop of the run before, which may still go on (see cleanup).
    exec 9>"$dir/stop.lock"
    flock 9
    exec 9>&-
    t0=$(date +%s.%N)
    "$peer" build "$dir" >"$build_log" 2>&1 || { cat "$build_log" >&2; exit 1; }
    build_time=$(seconds_since "$t0")

    # Whatever an earlier run left (it may have been killed): stopped, data
    # erased. (The kit's start clears what a run that died left.)
    if "$peer" status "$dir" >/dev/null 2>&1; then "$peer" stop "$dir" >/dev/null 2>&1 || true; fi
    find "$dir/home" -mindepth 1 -maxdepth 1 ! -name bin ! -name etc -exec rm -rf {} +

    read -r big5_port utf8_port < <(python3 -c '
import socket
a, b = socket.socket(), socket.socket()
a.bind(("127.0.0.1", 0)); b.bind(("127.0.0.1", 0))
print(a.getsockname()[1], b.getsockname()[1])')
    t0=$(date +%s.%N)
    "$peer" start "$dir" --port "$big5_port" --utf8-port "$utf8_port"
    start_time=$(seconds_since "$t0")

    {
        printf 'kit=%s\ndir=%s\nbig5_port=%s\nutf8_port=%s\nscratch=%s\nfront=%s\n' "$kit" "$dir" "$big5_port" \
            "$utf8_port" "$scratch" "$PTT_PEER_FRONT"
        for setting in $settings; do echo "$setting"; done
    } >"$state"
    trap - EXIT
    echo "live tests: PTT server build ${build_time} s, start ${start_time} s (front $PTT_PEER_FRONT${settings:+,$settings}; Big5 port $big5_port, UTF-8 port $utf8_port)" |
        tee "$times"
    ;;
cleanup)
    if [ -f "$state" ] && grep -q '^dir=' "$state"; then
        dir=$(sed -n 's/^dir=//p' "$state")
        if grep -qx 'scratch=1' "$state"; then
            "$peer" stop "$dir"
            rm -rf -- "$dir"
        else
            # The kit's stop looks through every process a few times, half a
            # minute on a busy machine: it goes on after the test run, holding
            # DIR's lock, which the next setup on DIR and scripts/test.sh wait
            # for; a stop that failed is tried again by the next setup.
            exec 9>"$dir/stop.lock"
            flock 9
            "$peer" stop "$dir" </dev/null >"${state%.env}.stop.log" 2>&1 &
        fi
    fi
    rm -f "$state"
    ;;
build)
    # Nothing when the server cannot run here, or must go elsewhere: setup
    # says why, and builds it there.
    [ -x "$peer" ] && [ "$(id -u)" = 0 ] || exit 0
    mkdir -p "$(dirname "$dir")"
    dir=$(peer_own_dir "$dir")
    peer_dir_reachable "$dir" || exit 0
    exec 9>"$dir/stop.lock"
    flock 9
    exec 9>&-
    t0=$(date +%s.%N)
    "$peer" build "$dir" >"$build_log" 2>&1 || { cat "$build_log" >&2; exit 1; }
    echo "PTT server in $dir built in $(seconds_since "$t0") s"
    ;;
*)
    echo "usage: peer_fixture.sh setup|cleanup|build KIT DIR STATE" >&2
    exit 2
    ;;
esac
