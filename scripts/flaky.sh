#!/usr/bin/env bash
# Looks for tests that depend on the machine (socket buffer sizes, cores,
# scheduling, timing): builds as the test command does, then runs every test,
# the live ones included, several times in a row while busy processes keep
# every core loaded, in the normal build and under AddressSanitizer + UBSan.
# A test that fails even once is a fault to fix.
#
#   bash scripts/flaky.sh [REPEATS]    each test up to REPEATS times (default 5)
#
# FLAKY_BUILDS chooses the builds (default "build build-asan"), FLAKY_LOAD the
# number of busy processes (default one per core). The busy processes end with
# the script, however it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
repeats=${1:-5}
jobs=$(nproc)
load=${FLAKY_LOAD:-$jobs}
builds=${FLAKY_BUILDS:-build build-asan}
[[ $repeats =~ ^[1-9][0-9]*$ ]] || { echo "usage: scripts/flaky.sh [REPEATS]" >&2; exit 2; }

load_pids=()
stop_load() {
  local pid
  for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${load_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  load_pids=()
}
trap stop_load EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

scripts/setup.sh
. scripts/compiler_cache.sh
for dir in $builds; do
  case $dir in
  build) cmake -S . -B build "${compiler_cache[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORREL_WERROR=ON ;;
  build-asan)
    cmake -S . -B build-asan "${compiler_cache[@]}" -DCMAKE_BUILD_TYPE=Debug -DQUORREL_SANITIZE=ON -DQUORREL_BENCH=OFF -DQUORREL_WERROR=ON ;;
  *) echo "flaky.sh: unknown build '$dir' (build or build-asan)" >&2; exit 2 ;;
  esac
  cmake --build "$dir" -j"$jobs"
done

# Each busy process also stops by itself once this script is gone, even when
# it was killed too hard for the trap to run.
for ((i = 0; i < load; i++)); do
  sh -c 'while kill -0 "$1" 2>/dev/null; do :; done' busy $$ &
  load_pids+=($!)
done
echo "flaky.sh: $load busy processes beside the tests; each test runs up to $repeats times"

failed=()
for dir in $builds; do
  started=$SECONDS
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$dir" --output-on-failure --repeat until-fail:"$repeats" -j"$jobs"; then
    echo "flaky.sh: $dir: no failure ($((SECONDS - started)) s)"
  else
    echo "flaky.sh: $dir: FAILED ($((SECONDS - started)) s); see above"
    failed+=("$dir")
  fi
done
stop_load
if ((${#failed[@]})); then
  echo "flaky.sh: tests failed under load in: ${failed[*]}" >&2
  exit 1
fi
echo "flaky.sh: every test passed $repeats times under load in: $builds"
