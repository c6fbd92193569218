#!/usr/bin/env bash
# Sets up, builds and starts the tool against PTT; with "offline", the version
# that talks to the built-in offline board service instead.
#
# Only the installation of missing packages runs as root (scripts/setup.sh,
# through sudo when needed). The build and the tool, a network client, run as
# the user who called: started with sudo, this goes back to that user first.
set -euo pipefail
cd "$(dirname "$0")/.."
program=quorrel
if [ "${1:-}" = offline ]; then program=quorrel-offline; fi
scripts/setup.sh
if [ "$(id -u)" = 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  if ! runuser -u "$SUDO_USER" -- test -w . || { [ -e build ] && ! runuser -u "$SUDO_USER" -- test -w build; }; then
    echo "run.sh: $SUDO_USER cannot write in $(pwd) (or its build folder), where the tool is built;" \
      "run it from a checkout of your own" >&2
    exit 1
  fi
  exec runuser -u "$SUDO_USER" -- bash scripts/run.sh "$@"
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target "$program" >/dev/null
exec "build/$program"
