#!/usr/bin/env bash
# Makes a release: the Debian package of the tool (quorrel_<version>_<arch>.deb),
# the Windows programs (quorrel-<version>-windows-x64.zip) and the source
# tarball of the commit checked out, into dist/ or the folder given, and prints
# their paths:
#   QUORREL_SOURCE_CODE_ADDRESS=https://... QUORREL_DOWNLOAD_ADDRESS=https://... \
#     QUORREL_MAINTAINER="Name <address@example.org>" bash scripts/package.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
# Every report the tool posts tells its readers where to get the tool's source
# and its package, and the package names who answers for it: only whoever
# publishes the release knows, so it says.
missing=()
for setting in QUORREL_SOURCE_CODE_ADDRESS QUORREL_DOWNLOAD_ADDRESS QUORREL_MAINTAINER; do
  [ -n "${!setting:-}" ] || missing+=("$setting")
done
if ((${#missing[@]})); then
  echo "package.sh: give ${missing[*]}: the https:// addresses where the readers of the tool's reports get its source code and its package, and the package's maintainer (a name and an e-mail address), for example
  QUORREL_SOURCE_CODE_ADDRESS=https://... QUORREL_DOWNLOAD_ADDRESS=https://... QUORREL_MAINTAINER=\"Name <address@example.org>\" bash scripts/package.sh" >&2
  exit 2
fi
out=$(realpath -m "${1:-dist}")
scripts/setup.sh
. scripts/compiler_cache.sh
deps=$(bash scripts/deps.sh)  # ICU (and OpenSSL for Windows), built once per machine
# The test command's Release build, which must compile clean; the service is
# reset to the public one in case this build folder was pointed elsewhere.
# The package's changelog is dated by the commit, so that the same commit makes
# the same package. No tests in it: CPack builds every program of the folder
# first, and the tests run in the other builds.
if git rev-parse --git-dir >/dev/null 2>&1; then export SOURCE_DATE_EPOCH=$(git log -1 --format=%ct); fi
cmake -S . -B build-release "${compiler_cache[@]}" -DCMAKE_BUILD_TYPE=Release -DQUORREL_WERROR=ON -DQUORREL_TESTS=OFF -DQUORREL_BENCH=OFF \
  -DQUORREL_STATIC_ICU=ON -DQUORREL_DEPS="$deps" -UQUORREL_SERVICE -DQUORREL_MAINTAINER="$QUORREL_MAINTAINER" \
  -DQUORREL_SOURCE_CODE_ADDRESS="$QUORREL_SOURCE_CODE_ADDRESS" -DQUORREL_DOWNLOAD_ADDRESS="$QUORREL_DOWNLOAD_ADDRESS" >/dev/null
cmake --build build-release -j"$(nproc)" --target quorrel quorrel-offline >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-release/CMakeCache.txt)

mkdir -p "$out"
cpack --config build-release/CPackConfig.cmake -B "$out" >/dev/null
rm -rf "$out/_CPack_Packages"
made=("$out/quorrel_${version}_$(dpkg --print-architecture).deb")

# The Windows programs, from the test command's Windows build: unzipped, a
# folder with the two programs, the README and the licence as text that
# Notepad opens (UTF-8 with its mark, CR LF).
cmake -S . -B build-windows "${compiler_cache[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DQUORREL_DEPS="$deps" \
  -DCMAKE_BUILD_TYPE=Release -DQUORREL_WERROR=ON -UQUORREL_SERVICE \
  -DQUORREL_SOURCE_CODE_ADDRESS="$QUORREL_SOURCE_CODE_ADDRESS" -DQUORREL_DOWNLOAD_ADDRESS="$QUORREL_DOWNLOAD_ADDRESS" >/dev/null
cmake --build build-windows -j"$(nproc)" --target quorrel quorrel-offline >/dev/null
zip_dir=$(mktemp -d)
trap 'rm -rf "$zip_dir"' EXIT
folder="$zip_dir/quorrel-$version"
mkdir "$folder"
for program in quorrel quorrel-offline; do
  x86_64-w64-mingw32-strip -o "$folder/$program.exe" "build-windows/$program.exe"
done
as_windows_text() { printf '\xef\xbb\xbf'; sed 's/$/\r/' "$1"; }
as_windows_text README.md >"$folder/README.txt"
as_windows_text LICENSE >"$folder/LICENSE.txt"
zip_file="$out/quorrel-$version-windows-x64.zip"
rm -f "$zip_file"
(cd "$zip_dir" && zip -qrX9 "$zip_file" "quorrel-$version")
made+=("$zip_file")

# git archive takes exactly the committed files: never a build folder, nor
# anything else lying in the checkout.
if git rev-parse --git-dir >/dev/null 2>&1; then
  if [ -n "$(git status --porcelain)" ]; then
    echo "package.sh: NOTE: the checkout has changes that are not committed; the package has them, the source tarball does not" >&2
  fi
  git archive --format=tar.gz --prefix="quorrel-$version/" -o "$out/quorrel-$version.tar.gz" HEAD
  made+=("$out/quorrel-$version.tar.gz")
else
  echo "package.sh: NOTE: not a git checkout, so no source tarball" >&2
fi
printf '%s\n' "${made[@]}"
