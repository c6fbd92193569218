#!/usr/bin/env bash
# Sets up, builds and runs every test: the Windows build's under wine; once in
# a normal build (the live tests against the PTT server kit included, which
# run the Windows programs too); once under AddressSanitizer +
# UndefinedBehaviorSanitizer, with a Release build between them that must
# compile clean and is packaged and checked as users get it; then fuzzes the
# telnet layer and the screen for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

# The live tests (ctest label "live") run against the PTT server software of
# the kit beside the checkout, which needs root; without them they skip, and
# CI, which must run them, fails.
live_skipped=
if [ ! -x ../shared/ptt-peer/ptt-peer ]; then live_skipped="there is no PTT server kit at ../shared/ptt-peer"
elif [ "$(id -u)" != 0 ]; then live_skipped="the PTT server kit needs root"
fi
if [ -n "$live_skipped" ]; then
  if [ -n "${CI:-}" ]; then echo "test.sh: CI must run the live tests, but $live_skipped" >&2; exit 1; fi
  live_skipped="NOTE: the live tests (ctest label live) were SKIPPED: $live_skipped"
  echo "$live_skipped"
fi

scratch=$(mktemp -d)
cleanup() {
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -k 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# OpenSSL and ICU from Debian's source packages, built once per machine (a few
# minutes) and cached outside the checkout.
deps=$(bash scripts/deps.sh)

# The Windows programs (the release's Release build) and their tests, under
# wine in a prefix of their own: its server started and the prefix made once
# first, or every program would pay for both (seconds each, and a run can hang).
export WINEPREFIX="$scratch/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir "$WINEPREFIX"
wineserver -p
wineboot -i >/dev/null 2>&1
# No release addresses, which scripts/package.sh gives this folder: the
# programs must print what the Linux ones of build/ print.
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DQUORREL_DEPS="$deps" \
  -DCMAKE_BUILD_TYPE=Release -DQUORREL_WERROR=ON -DQUORREL_SOURCE_CODE_ADDRESS= -DQUORREL_DOWNLOAD_ADDRESS=
cmake --build build-windows -j"$jobs"
ctest --test-dir build-windows --output-on-failure -j"$jobs"

# The live tests and the console tests run the Windows build too.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORREL_WERROR=ON -DQUORREL_WINDOWS_BUILD="$PWD/build-windows"
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
cat build/live-peer.times 2>/dev/null || true
# The live tests run on pfterm, the screen layer of the public service, with
# logind in front as there. The whole runs go once more on the older
# screen.c, which draws otherwise, with no more requests in flight than the
# server's receive window holds (see tests/live/live_test.cc), and with mbbsd
# alone taking the connections: the logins, and the links cut before them,
# then meet mbbsd's own login screens.
PTT_PEER_SCREEN=legacy PTT_PEER_FRONT=mbbsd QUORREL_LIVE_SCAN_WINDOW=4 ctest --test-dir build --output-on-failure \
  -R '^(live_peer_start|live_peer_stop|board_run_live\..*|screens_live\.the_whole.*|session_live\.crawl.*|deletions_live\..*|login_live\..*|at/cut_run\.ends_as_an_uncut_run_with_one_copy_of_the_post/(uncut|before_login_.*|login_.*))$'
cat build/live-peer.times 2>/dev/null || true
# And once on a server built with the public service's options: ALLPOST opens
# the board's own article (with its pushes: the busy day's), origins are named
# by fromd, boards may be in 冷靜 mode ("Test" is put in it).
PTT_PEER_ALLPOST=live PTT_PEER_FROMD=1 PTT_PEER_COOLDOWN=1 ctest --test-dir build --output-on-failure \
  -R '^(live_peer_start|live_peer_stop|board_run_live\.the_whole_tool.*|screens_live\.the_whole.*|busy_day_live\..*)$'
cat build/live-peer.times 2>/dev/null || true

# A packager's Release build (-O3) must stay clean too; its tests are not run
# again, but its Debian package is made and checked.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DQUORREL_WERROR=ON -DQUORREL_BENCH=OFF -DQUORREL_STATIC_ICU=ON \
  -DQUORREL_DEPS="$deps"
cmake --build build-release -j"$jobs"
bash tests/packaging/package_test.sh

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORREL_SANITIZE=ON -DQUORREL_BENCH=OFF -DQUORREL_WERROR=ON
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"
cat build-asan/live-peer.times 2>/dev/null || true

# clang's libFuzzer, with the sanitizers; only the fuzz target and what it needs.
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORREL_WERROR=ON -DQUORREL_SANITIZE=ON -DQUORREL_FUZZ=ON -DQUORREL_BENCH=OFF -DQUORREL_TESTS=OFF
cmake --build build-fuzz -j"$jobs" --target telnet_screen_fuzz
# Seeded with the recordings and the kept seeds, copied so that what the fuzzer
# adds to its corpus stays out of the repository.
corpus="$scratch/corpus"
mkdir "$corpus"
cp tests/data/ptt-captures/*.bin "$corpus"/
find fuzz/seeds -type f ! -name 'README*' -exec cp {} "$corpus"/ \;
chmod -R u+w "$corpus"
build-fuzz/fuzz/telnet_screen_fuzz -max_total_time=60 -max_len=32768 -timeout=10 \
  -artifact_prefix=build-fuzz/ "$corpus"
if [ -n "$live_skipped" ]; then echo "$live_skipped"; fi
