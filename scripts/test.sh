#!/usr/bin/env bash
# Sets up, builds and runs every test: the Windows build's under wine; once in
# a normal build (the live tests against the PTT server kit included, which
# run the Windows programs too), and some live tests once more on servers
# built otherwise; once under AddressSanitizer + UndefinedBehaviorSanitizer; a
# Release build that must compile clean is packaged and checked as users get
# it; and the telnet layer and the screen are fuzzed for a minute.
#
# What does not wait for another runs beside it: the tests of one build while
# the next compiles, the dependencies and the wine prefix while the first
# compiles, the servers of the live tests while everything compiles. Each
# phase prints its time when it ends, and the run ends with a table of them.
# Compiled objects are cached outside the checkout (scripts/compiler_cache.sh).
set -euo pipefail
cd -P "$(dirname "$0")/.."
started=$SECONDS
scripts/setup.sh
jobs=$(nproc)
# Tests at a time: most live tests wait on the server, most others are short.
test_jobs=$((jobs * 4))
. scripts/compiler_cache.sh

# The live tests (ctest label "live") run against the PTT server software of
# the kit beside the checkout, which needs root; without them they skip, and
# CI, which must run them, fails.
kit=$PWD/../shared/ptt-peer
live_skipped=
if [ ! -x "$kit/ptt-peer" ]; then live_skipped="there is no PTT server kit at ../shared/ptt-peer"
elif [ "$(id -u)" != 0 ]; then live_skipped="the PTT server kit needs root"
fi
if [ -n "$live_skipped" ]; then
  if [ -n "${CI:-}" ]; then echo "test.sh: CI must run the live tests, but $live_skipped" >&2; exit 1; fi
  live_skipped="NOTE: the live tests (ctest label live) were SKIPPED: $live_skipped"
  echo "$live_skipped"
fi

scratch=$(mktemp -d)

# Phases. One in the foreground prints as it goes; one beside it ("side")
# writes to a log, which is shown when the run waits for it ("join"). Each
# ends with its time, and the table at the end has them all.
declare -A side_pids=()
phase() {  # NAME COMMAND...
  local name=$1 from=$SECONDS
  shift
  echo "test.sh: -- $name"
  "$@"
  echo "test.sh: $name: $((SECONDS - from)) s"
  printf '%5d s   from %4d s to %4d s   %s\n' $((SECONDS - from)) $((from - started)) $((SECONDS - started)) \
    "$name" >>"$scratch/timings"
}
side() {  # NAME COMMAND...
  local key=${1//[^A-Za-z0-9]/_}
  echo "test.sh: -- $1 (beside the rest)"
  phase "$@" >"$scratch/$key.log" 2>&1 &
  side_pids[$key]=$!
}
join() {  # NAME...
  local name key status
  for name in "$@"; do
    key=${name//[^A-Za-z0-9]/_}
    status=0
    wait "${side_pids[$key]}" || status=$?
    unset "side_pids[$key]"
    cat "$scratch/$key.log"
    if ((status)); then
      echo "test.sh: $name FAILED (status $status)" >&2
      exit "$status"
    fi
  done
}

# The servers' folders under the checkout, which the live tests use
# (QUORREL_PEER_DIR): their stops go on after each test run (see
# tests/live/peer_fixture.sh), and the run ends only once they are done.
peer_dir=$PWD/build-peer
wait_for_servers() {
  local lock
  for lock in "$peer_dir"*/stop.lock; do
    if [ -e "$lock" ]; then flock "$lock" true; fi
  done
}
kill_tree() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do kill_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
cleanup() {
  local pid
  for pid in "${side_pids[@]}"; do kill_tree "$pid"; done
  wait 2>/dev/null || true
  wait_for_servers
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -k 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

configure() {  # BUILD_FOLDER CMAKE_OPTIONS...
  local dir=$1
  shift
  cmake -S . -B "$dir" "${compiler_cache[@]}" -DQUORREL_WERROR=ON "$@" >"$scratch/configure-$dir.log" ||
    { cat "$scratch/configure-$dir.log"; return 1; }
}
compile() {  # BUILD_FOLDER [TARGET...]
  local dir=$1 targets=()
  shift
  (($#)) && targets=(--target "$@")
  cmake --build "$dir" -j"$jobs" "${targets[@]}"
}

# OpenSSL and ICU from Debian's source packages, built once per machine (a few
# minutes) and cached outside the checkout; the normal build, which needs
# neither, compiles meanwhile.
dependencies() { bash scripts/deps.sh >"$scratch/deps"; }
side dependencies dependencies

# The Windows programs' tests run under wine in a prefix of their own: its
# server started and the prefix made once first, or every program would pay
# for both (seconds each, and a run can hang).
export WINEPREFIX="$scratch/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir "$WINEPREFIX"
wine_prefix() { wineserver -p && wineboot -i >/dev/null 2>&1; }
side "wine prefix" wine_prefix

# The live tests' servers, built while the programs compile, each as the runs
# below have it.
public_options=(PTT_PEER_ALLPOST=live PTT_PEER_FROMD=1 PTT_PEER_COOLDOWN=1)
servers() {
  local peer_build=(bash tests/live/peer_fixture.sh build "$kit" "$peer_dir")
  "${peer_build[@]}" "$scratch/peer.env"
  env PTT_PEER_SCREEN=legacy PTT_PEER_FRONT=mbbsd "${peer_build[@]}" "$scratch/peer-legacy.env"
  env "${public_options[@]}" "${peer_build[@]}" "$scratch/peer-public.env"
}
if [ -z "$live_skipped" ]; then side "PTT servers" servers; fi

normal_build() {
  configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORREL_WINDOWS_BUILD="$PWD/build-windows"
  compile build
}
phase "normal build" normal_build
join dependencies
deps=$(cat "$scratch/deps")

# The release's Windows programs, with no release addresses (scripts/package.sh
# gives them later): they must print what the Linux ones of build/ print.
windows_build() {
  configure build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DQUORREL_DEPS="$deps" \
    -DCMAKE_BUILD_TYPE=Release -DQUORREL_SOURCE_CODE_ADDRESS= -DQUORREL_DOWNLOAD_ADDRESS=
  compile build-windows
}
phase "Windows build" windows_build
join "wine prefix"
if [ -z "$live_skipped" ]; then join "PTT servers"; fi

side "Windows tests" ctest --test-dir build-windows --output-on-failure -j"$jobs"
# The live tests and the console tests run the Windows build too.
normal_tests() {
  ctest --test-dir build --output-on-failure -j"$test_jobs"
  cat build/live-peer.times 2>/dev/null || true
}
side "normal build's tests" normal_tests

# While those run: the sanitizers' build (every test, no benchmark); a
# packager's Release build (-O3), which must compile clean, of the programs it
# packages (its tests are the Windows build's, compiled -O3 with the same
# compiler, and the normal build's); clang's libFuzzer with the sanitizers,
# only the fuzz target and what it needs.
sanitizers_build() {
  configure build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORREL_SANITIZE=ON -DQUORREL_BENCH=OFF
  compile build-asan
}
phase "sanitizers' build" sanitizers_build
release_build() {
  configure build-release -DCMAKE_BUILD_TYPE=Release -DQUORREL_TESTS=OFF -DQUORREL_BENCH=OFF -DQUORREL_STATIC_ICU=ON \
    -DQUORREL_DEPS="$deps"
  compile build-release quorrel quorrel-offline
}
phase "Release build" release_build
fuzz_build() {
  configure build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORREL_SANITIZE=ON -DQUORREL_FUZZ=ON -DQUORREL_BENCH=OFF -DQUORREL_TESTS=OFF
  compile build-fuzz telnet_screen_fuzz
}
phase "fuzz build" fuzz_build

# Seeded with the recordings and the kept seeds, copied so that what the fuzzer
# adds to its corpus stays out of the repository.
fuzz() {
  local corpus="$scratch/corpus"
  mkdir "$corpus"
  cp tests/data/ptt-captures/*.bin "$corpus"/
  find fuzz/seeds -type f ! -name 'README*' -exec cp {} "$corpus"/ \;
  chmod -R u+w "$corpus"
  build-fuzz/fuzz/telnet_screen_fuzz -max_total_time=60 -max_len=32768 -timeout=10 \
    -artifact_prefix=build-fuzz/ "$corpus"
}
side "fuzzer's minute" fuzz

join "normal build's tests" "Windows tests"
# The live tests run on pfterm, the screen layer of the public service, with
# logind in front as there. The whole runs go once more on the older
# screen.c, which draws otherwise, with no more requests in flight than the
# server's receive window holds (see tests/live/live_test.cc), and with mbbsd
# alone taking the connections: the logins, and the links cut before them,
# then meet mbbsd's own login screens. And once on a server built with the
# public service's options: ALLPOST opens the board's own article (with its
# pushes: the busy day's), origins are named by fromd, boards may be in 冷靜
# mode ("Test" is put in it). These servers are their own, so the sanitizers'
# tests run beside them; both use the normal build's folder, so one after the
# other.
screen_c_tests() {
  PTT_PEER_SCREEN=legacy PTT_PEER_FRONT=mbbsd QUORREL_LIVE_SCAN_WINDOW=4 \
    ctest --test-dir build --output-on-failure -j"$test_jobs" \
    -R '^(live_peer_start|live_peer_stop|board_run_live\..*|screens_live\.the_whole.*|session_live\.crawl.*|deletions_live\..*|login_live\..*|at/cut_run\.ends_as_an_uncut_run_with_one_copy_of_the_post/(uncut|before_login_.*|login_.*))$'
  cat build/live-peer.times 2>/dev/null || true
}
public_options_tests() {
  env "${public_options[@]}" ctest --test-dir build --output-on-failure -j"$test_jobs" \
    -R '^(live_peer_start|live_peer_stop|board_run_live\.the_whole_tool.*|screens_live\.the_whole.*|busy_day_live\..*)$'
  cat build/live-peer.times 2>/dev/null || true
}
other_servers() {
  phase "screen.c subset" screen_c_tests
  phase "public options subset" public_options_tests
}
side "other servers' subsets" other_servers
# The release's package and zip, checked as users get them; the Windows tests
# are done with build-windows, whose programs it makes again with addresses.
side "package check" bash tests/packaging/package_test.sh

sanitizers_tests() {
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j"$test_jobs"
  cat build-asan/live-peer.times 2>/dev/null || true
}
phase "sanitizers' tests" sanitizers_tests
join "other servers' subsets" "package check" "fuzzer's minute"
wait_for_servers

echo "test.sh: the whole test command: $((SECONDS - started)) s; its phases (beside one another where their times overlap):"
sort -k4n "$scratch/timings"
if [ -n "$live_skipped" ]; then echo "$live_skipped"; fi
