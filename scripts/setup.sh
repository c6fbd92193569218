#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and only those
# missing: nothing runs as root when all are there. Not root, it installs them
# through sudo; without sudo it says what to install and fails.
set -euo pipefail
packages=(
  cmake g++ make pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev nlohmann-json3-dev locales tzdata
  libboost1.81-dev libssl-dev ca-certificates clang libclang-rt-14-dev
  websockify openssl
  dpkg-dev file lintian man-db
  g++-mingw-w64-x86-64-posix wine wine64 tmux zip unzip icu-devtools
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
((${#missing[@]})) || exit 0
as_root=()
if [ "$(id -u)" != 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them as root (there is no sudo here): apt-get install ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
