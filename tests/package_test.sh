#!/usr/bin/env bash
# Makes a release with scripts/package.sh (reusing the test command's Release
# build) and checks what a user gets, without touching the machine's own
# folders: the package's fields and files, the tool run from the unpacked
# package, its libraries, the source tarball and a plain `cmake --install`.
set -euo pipefail
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "package_test: FAIL: $*" >&2; failures=$((failures + 1)); }

# A release names where the readers of its reports get the tool; without
# either address nothing is built or made, and the script says which to give.
for given in "" QUORREL_SOURCE_CODE_ADDRESS=https://example.org/s QUORREL_DOWNLOAD_ADDRESS=https://example.org/d; do
  status=0
  env -u QUORREL_SOURCE_CODE_ADDRESS -u QUORREL_DOWNLOAD_ADDRESS $given \
    bash scripts/package.sh "$scratch/refused" >/dev/null 2>"$scratch/refusal" || status=$?
  [ "$status" != 0 ] || fail "package.sh made a release given only '$given'"
  for setting in QUORREL_SOURCE_CODE_ADDRESS QUORREL_DOWNLOAD_ADDRESS; do
    case "$given" in
      "$setting"=*) ;;
      *) grep -q "give .*$setting" "$scratch/refusal" || fail "given only '$given', package.sh does not ask for $setting: $(cat "$scratch/refusal")" ;;
    esac
  done
  [ ! -e "$scratch/refused" ] || fail "package.sh given only '$given' made $(ls "$scratch/refused")"
done

source_address=https://example.org/quorrel-package-test/source
download_address=https://example.org/quorrel-package-test/quorrel.deb
QUORREL_SOURCE_CODE_ADDRESS=$source_address QUORREL_DOWNLOAD_ADDRESS=$download_address \
  bash scripts/package.sh "$scratch/dist" >"$scratch/made"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-release/CMakeCache.txt)
deb="$scratch/dist/quorrel_${version}_$(dpkg --print-architecture).deb"
grep -qxF "$deb" "$scratch/made" || { cat "$scratch/made"; echo "package_test: no $deb" >&2; exit 1; }

# The fields apt shows and acts on. The libraries must come from dpkg-shlibdeps:
# without it, Depends would be empty and the package would install anywhere.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quorrel ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
for library in libc6 libssl3 libstdc++6; do
  field Depends | grep -q "\(^\|, \)$library[^,]* (>= " || fail "Depends lacks $library: $(field Depends)"
done
# ICU is inside the programs: a dependency on one ICU version would keep the
# package off every system of another (Ubuntu under WSL among them).
if field Depends | grep -q libicu; then fail "Depends names an ICU version: $(field Depends)"; fi
[ "$(field Recommends)" = ca-certificates ] || fail "Recommends is '$(field Recommends)'"
[ -n "$(field Section)" ] || fail "no Section"
# No address of the package's own: the source code's, as given.
[ "$(field Homepage)" = "$source_address" ] || fail "Homepage is '$(field Homepage)', not $source_address"
[ "$(field Maintainer)" = "The Quorrel developers <$source_address>" ] || fail "Maintainer is '$(field Maintainer)'"
# A synopsis, then an extended description.
[ "$(field Description | wc -l)" -gt 2 ] || fail "the description has no extended part: $(field Description)"

# Exactly the two programs and the documents: no test, benchmark or library.
expected_files="./usr/bin/quorrel
./usr/bin/quorrel-offline
./usr/share/doc/quorrel/LICENSE
./usr/share/doc/quorrel/README.md
./usr/share/doc/quorrel/copyright"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
[ "$files" = "$expected_files" ] || fail "the package holds:
$files"

root="$scratch/root"
dpkg-deb -x "$deb" "$root"

# Debian's copyright file is LICENSE in machine-readable form: the same terms,
# as continuation lines (indented, a blank line written " .", never empty).
sed -n '/^License: Expat$/,$p' "$root/usr/share/doc/quorrel/copyright" | tail -n +2 >"$scratch/field"
if grep -vE '^ [^ ]' "$scratch/field" >&2; then fail "copyright has lines that end its licence field"; fi
diff <(sed -n '/^Permission/,$p' LICENSE) <(sed 's/^ //; s/^\.$//' "$scratch/field") >&2 ||
  fail "copyright does not hold LICENSE's terms"
grep -qxF "Source: $source_address" "$root/usr/share/doc/quorrel/copyright" || fail "copyright's Source is not $source_address"

# The installed offline tool runs a whole report: board, limit, account,
# password, and Enter at the end.
status=0
printf 'Food\n3\ntester\nhunter2\n\n' | "$root/usr/bin/quorrel-offline" >"$scratch/report" 2>&1 || status=$?
[ "$status" = 0 ] || fail "quorrel-offline ended with status $status"
grep -qE '^Food [0-9]{1,2}/[0-9]{2} 超貼結果$' "$scratch/report" || { cat "$scratch/report" >&2; fail "no report title"; }
# Its report names the addresses the release was given.
footer=$'\r\n超貼工具原始碼\r\n'"$source_address"$'\r\n超貼工具直接打包下載\r\n'"$download_address"$'\r\n'
[[ "$(<"$scratch/report")" == *"$footer"* ]] || fail "the report's footer does not name the addresses given"

# The system has every library the live tool needs.
for program in quorrel quorrel-offline; do
  ldd "$root/usr/bin/$program" >"$scratch/ldd" || fail "ldd cannot read $program"
  if grep 'not found' "$scratch/ldd" >&2; then fail "$program lacks libraries"; fi
  if grep libicu "$scratch/ldd" >&2; then fail "$program links a shared ICU"; fi
done

# The source tarball: one folder named for the release, with the build files
# and without build folders.
tarball="$scratch/dist/quorrel-$version.tar.gz"
if git rev-parse --git-dir >/dev/null 2>&1; then
  tar -tzf "$tarball" >"$scratch/sources"
  grep -qxF "quorrel-$version/CMakeLists.txt" "$scratch/sources" || fail "the tarball has no quorrel-$version/CMakeLists.txt"
  if grep -vE "^quorrel-$version/" "$scratch/sources" >&2; then fail "the tarball has files outside quorrel-$version/"; fi
  if grep -E "^quorrel-$version/(build|dist)" "$scratch/sources" >&2; then fail "the tarball has build folders"; fi
fi

# CPack itself refuses a build that was not given an address: here the
# release's build, its download address taken away.
status=0
cpack --config build-release/CPackConfig.cmake -B "$scratch/cpack" -D CPACK_QUORREL_DOWNLOAD_ADDRESS= \
  >"$scratch/cpack.log" 2>&1 || status=$?
[ "$status" != 0 ] || fail "CPack made a package of a build without its download address"
grep -q -- "give it -DQUORREL_DOWNLOAD_ADDRESS=" "$scratch/cpack.log" || fail "CPack does not ask for QUORREL_DOWNLOAD_ADDRESS: $(cat "$scratch/cpack.log")"

# A plain install honours the prefix and holds the programs, README and LICENSE only.
cmake --install build-release --prefix "$scratch/prefix" >/dev/null
installed=$(cd "$scratch/prefix" && find . ! -type d | sort)
[ "$installed" = "./bin/quorrel
./bin/quorrel-offline
./share/doc/quorrel/LICENSE
./share/doc/quorrel/README.md" ] || fail "cmake --install put:
$installed"

if ((failures)); then exit 1; fi
echo "package_test: $(basename "$deb") ($(stat -c %s "$deb") bytes) passed; Depends: $(field Depends)"
