#!/usr/bin/env bash
# Makes a release with scripts/package.sh (reusing the test command's Release
# builds) and checks what a user gets, without touching the machine's own
# folders: lintian's verdict, the package's fields and files, its manual, the
# tool run from the unpacked package, its libraries, the Windows zip and its
# programs (run under wine), the source tarball and a plain `cmake --install`.
set -euo pipefail
cd "$(dirname "$0")/../.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "package_test: FAIL: $*" >&2; failures=$((failures + 1)); }

# A release names where the readers of its reports get the tool, and its
# package's maintainer; without any of them nothing is built or made, and the
# script says which to give.
release_settings=(QUORREL_SOURCE_CODE_ADDRESS QUORREL_DOWNLOAD_ADDRESS QUORREL_MAINTAINER)
for given in "" QUORREL_SOURCE_CODE_ADDRESS=https://example.org/s \
  "QUORREL_DOWNLOAD_ADDRESS=https://example.org/d QUORREL_MAINTAINER=A<a@example.org>"; do
  status=0
  env "${release_settings[@]/#/-u}" $given \
    bash scripts/package.sh "$scratch/refused" >/dev/null 2>"$scratch/refusal" || status=$?
  [ "$status" != 0 ] || fail "package.sh made a release given only '$given'"
  for setting in "${release_settings[@]}"; do
      case " $given" in
      *" $setting="*) ;;
      *) grep -q "give .*$setting" "$scratch/refusal" || fail "given only '$given', package.sh does not ask for $setting: $(cat "$scratch/refusal")" ;;
    esac
  done
  [ ! -e "$scratch/refused" ] || fail "package.sh given only '$given' made $(ls "$scratch/refused")"
done

source_address=https://example.org/quorrel-package-test/source
download_address=https://example.org/quorrel-package-test/quorrel.deb
maintainer="Quorrel Package Test <package-test@example.org>"
QUORREL_SOURCE_CODE_ADDRESS=$source_address QUORREL_DOWNLOAD_ADDRESS=$download_address QUORREL_MAINTAINER=$maintainer \
  bash scripts/package.sh "$scratch/dist" >"$scratch/made"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-release/CMakeCache.txt)
deb="$scratch/dist/quorrel_${version}_$(dpkg --print-architecture).deb"
grep -qxF "$deb" "$scratch/made" || { cat "$scratch/made"; echo "package_test: no $deb" >&2; exit 1; }

# Debian's own check of a package: no error. The warnings it may give are named
# in the README, with why they stay.
lintian_status=0
lintian --fail-on error "$deb" >"$scratch/lintian" 2>&1 || lintian_status=$?
[ "$lintian_status" = 0 ] || fail "lintian ($lintian_status):
$(cat "$scratch/lintian")"
for warning in $(sed -n 's/^W: [^ ]* \([^ ]*\).*/\1/p' "$scratch/lintian" | sort -u); do
  grep -qF "\`$warning\`" README.md || fail "lintian warns $warning, which the README does not name: $(grep "W: .* $warning" "$scratch/lintian")"
done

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
[ "$(field Maintainer)" = "$maintainer" ] || fail "Maintainer is '$(field Maintainer)'"
# A synopsis, then an extended description.
[ "$(field Description | wc -l)" -gt 2 ] || fail "the description has no extended part: $(field Description)"

# Exactly the two programs and the documents: no test, benchmark or library.
expected_files="./usr/bin/quorrel
./usr/bin/quorrel-offline
./usr/share/doc/quorrel/LICENSE
./usr/share/doc/quorrel/README.md
./usr/share/doc/quorrel/changelog.gz
./usr/share/doc/quorrel/copyright
./usr/share/man/man1/quorrel-offline.1.gz
./usr/share/man/man1/quorrel.1.gz"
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

# `man quorrel` and `man quorrel-offline` show the one manual, which names the
# service and every exit status, as the installed package has it.
for page in quorrel quorrel-offline; do
  MANPATH="$root/usr/share/man" LC_ALL=C.UTF-8 MANWIDTH=80 man "$page" >"$scratch/manual" 2>"$scratch/manual.err" ||
    fail "man $page: $(cat "$scratch/manual.err")"
  [ ! -s "$scratch/manual.err" ] || fail "man $page says: $(cat "$scratch/manual.err")"
  grep -qE '^ *quorrel, +quorrel-offline - ' "$scratch/manual" || fail "man $page shows no NAME line: $(head -5 "$scratch/manual")"
  grep -qF "talks to wss://ws.ptt.cc/bbs" "$scratch/manual" || fail "man $page does not name the service"
  statuses=$(sed -n '/^EXIT STATUS/,/^[A-Z]/s/^ *\([0-9]\{1,3\}\) .*/\1/p' "$scratch/manual" | xargs)
  [ "$statuses" = "0 1 2 130" ] || fail "man $page lists exit statuses '$statuses'"
done

# The installed live tool names its release: version, service, addresses.
status=0
"$root/usr/bin/quorrel" --version </dev/null >"$scratch/version" 2>&1 || status=$?
[ "$status" = 0 ] || fail "quorrel --version ended with status $status"
[ "$(<"$scratch/version")" = "quorrel $version
服務: wss://ws.ptt.cc/bbs
超貼工具原始碼: $source_address
超貼工具直接打包下載: $download_address" ] || fail "quorrel --version says: $(cat "$scratch/version")"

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

# The Windows zip: one folder with the two programs and the documents as
# Windows text; the programs need no DLL but Windows' own.
zip_file="$scratch/dist/quorrel-$version-windows-x64.zip"
grep -qxF "$zip_file" "$scratch/made" || fail "no $zip_file"
unzip -q "$zip_file" -d "$scratch/windows"
zipped=$(cd "$scratch/windows" && find . -type f | sort)
[ "$zipped" = "./quorrel-$version/LICENSE.txt
./quorrel-$version/README.txt
./quorrel-$version/quorrel-offline.exe
./quorrel-$version/quorrel.exe" ] || fail "the zip holds:
$zipped"
windows="$scratch/windows/quorrel-$version"
for document in README LICENSE; do
  [ "$(head -c 3 "$windows/$document.txt")" = $'\xef\xbb\xbf' ] || fail "$document.txt does not start with UTF-8's mark"
  if grep -qv $'\r$' "$windows/$document.txt"; then fail "$document.txt has a line without CR LF"; fi
done
for program in quorrel quorrel-offline; do
  x86_64-w64-mingw32-objdump -p "$windows/$program.exe" | sed -n 's/^\tDLL Name: //p' >"$scratch/dlls"
  [ -s "$scratch/dlls" ] || fail "$program.exe imports nothing"
  if grep -viE '^(kernel32|advapi32|user32|gdi32|shell32|ole32|crypt32|bcrypt|ws2_32|mswsock|msvcrt)\.dll$' \
    "$scratch/dlls" >&2; then fail "$program.exe needs DLLs that are not Windows' own"; fi
done
# Under wine (the test command's prefix), in code page 950: wine takes it from
# a Big5 locale, made here.
if command -v wine >/dev/null && [ -n "${WINEPREFIX:-}" ]; then
  mkdir "$scratch/locales"
  localedef -i zh_TW -f UTF-8 "$scratch/locales/zh_TW.UTF-8" 2>/dev/null || true
  status=0
  printf 'Food\n3\ntester\nhunter2\n\n' | LOCPATH="$scratch/locales" LC_ALL=zh_TW.UTF-8 WINEDEBUG=-all \
    wine "$windows/quorrel-offline.exe" >"$scratch/report.950" 2>&1 || status=$?
  [ "$status" = 0 ] || fail "quorrel-offline.exe ended with status $status"
  iconv -f CP950 -t UTF-8 "$scratch/report.950" >"$scratch/report" || fail "quorrel-offline.exe did not write code page 950"
  grep -qE '^Food [0-9]{1,2}/[0-9]{2} 超貼結果$' "$scratch/report" || { cat "$scratch/report" >&2; fail "no report title from quorrel-offline.exe"; }
  [[ "$(<"$scratch/report")" == *"$footer"* ]] || fail "the report of quorrel-offline.exe does not name the addresses given"
fi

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

# A plain install honours the prefix and holds the programs, README, LICENSE
# and the manual only.
cmake --install build-release --prefix "$scratch/prefix" >/dev/null
installed=$(cd "$scratch/prefix" && find . ! -type d | sort)
[ "$installed" = "./bin/quorrel
./bin/quorrel-offline
./share/doc/quorrel/LICENSE
./share/doc/quorrel/README.md
./share/man/man1/quorrel-offline.1.gz
./share/man/man1/quorrel.1.gz" ] || fail "cmake --install put:
$installed"
[ "$(readlink "$scratch/prefix/share/man/man1/quorrel-offline.1.gz")" = quorrel.1.gz ] ||
  fail "cmake --install did not make quorrel-offline.1.gz a link to quorrel.1.gz"

if ((failures)); then exit 1; fi
echo "package_test: $(basename "$deb") ($(stat -c %s "$deb") bytes) and $(basename "$zip_file")" \
  "($(stat -c %s "$zip_file") bytes) passed; Depends: $(field Depends)"
