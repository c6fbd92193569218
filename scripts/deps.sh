#!/usr/bin/env bash
# Builds, from Debian's own source packages, the libraries that no Debian
# binary package gives in the form the releases need, and prints the folder
# that holds them:
#
#   DIR/linux    ICU for the Linux programs: static, its data trimmed
#   DIR/windows  ICU (the same, trimmed) and OpenSSL for mingw-w64: static
#
# ICU's data is cut down to the items the tool reads (see icu_data_items):
# Debian's ICU source package carries the data only as a built archive
# (icudt72l.dat), so ICU's own icupkg takes the items out of it, and ICU's
# build packs them into its data library as it would the whole archive.
#
# The result is cached outside the checkout, in $QUORREL_DEPS_CACHE (by default
# ~/.cache/quorrel-deps), one folder per OpenSSL version, ICU version and
# content of this script: a second run only looks the versions up (a few
# seconds). The sources come through apt (a list of Debian's source packages
# kept in the cache, not in the system's configuration), which checks them
# against the archive's signed index.
#
#   bash scripts/deps.sh        prints DIR, building what is missing
set -euo pipefail
# All of it is read before anything runs: an edit of this file during a build
# (minutes) cannot change what the build does.
{
here=$(cd "$(dirname "$0")" && pwd)
cache=${QUORREL_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorrel-deps}
jobs=$(nproc)
mingw=x86_64-w64-mingw32

# What the tool reads of ICU's data: the names of the converters it opens,
# the Big5 table (ICU's name for the one "Big5" means), the time zone rules
# and the calendar's week data. The character properties it asks for (general
# category, digit value, East Asian width) are built into ICU's common library.
icu_data_items=(
  cnvalias.icu
  windows-950-2000.cnv ibm-1373_P100-2002.cnv  # the second is the base of the first
  zoneinfo64.res timezoneTypes.res metaZones.res
  root.res pool.res supplementalData.res
)

say() { echo "deps.sh: $*" >&2; }
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9  # one build at a time; a second run waits and then finds it done

script_hash=$(sha256sum "$here/deps.sh" | cut -c1-12)
entry() { echo "$cache/openssl-${1//:/_}_icu-${2//:/_}_$script_hash"; }

# Debian's source index, in a place of our own: apt-get with this list reads
# and writes nothing of the system's.
apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial"
if [ ! -s "$apt_dir/sources.list" ]; then
  # The source counterparts of the system's own Debian archives.
  suites=$(. /etc/os-release && echo "${VERSION_CODENAME:?}")
  cat >"$apt_dir/sources.list" <<EOF
deb-src http://deb.debian.org/debian $suites main
deb-src http://deb.debian.org/debian $suites-updates main
deb-src http://deb.debian.org/debian-security $suites-security main
EOF
fi
apt_options=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
  -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir" -o Dir::Cache::archives="$apt_dir/archives"
  -o APT::Sandbox::User="$(id -un)" -o Debug::NoLocking=1 -qq)
versions() { apt-cache "${apt_options[@]}" showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -rVu; }

if ! apt-get "${apt_options[@]}" update >"$apt_dir/update.log" 2>&1; then
  # Offline: a build this script made before will do.
  found=$(ls -d "$cache"/openssl-*_icu-*_"$script_hash" 2>/dev/null | sort -V | tail -1 || true)
  if [ -n "$found" ] && [ -f "$found/done" ]; then
    say "cannot reach Debian's archive; using $found"
    echo "$found"
    exit 0
  fi
  cat "$apt_dir/update.log" >&2
  say "cannot reach Debian's archive to get the sources of OpenSSL and ICU"
  exit 1
fi
mapfile -t openssl_versions < <(versions openssl)
mapfile -t icu_versions < <(versions icu)
((${#openssl_versions[@]} && ${#icu_versions[@]})) || { say "Debian's archive lists no source of openssl or icu"; exit 1; }
for o in "${openssl_versions[@]}"; do
  for i in "${icu_versions[@]}"; do
    if [ -f "$(entry "$o" "$i")/done" ]; then
      entry "$o" "$i"
      exit 0
    fi
  done
done

work=$(mktemp -d "$cache/build.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The newest version whose files the archive has (a security update's index
# may name files that are not there yet), unpacked with Debian's patches.
fetch() {
  local package=$1 version
  shift
  for version in "$@"; do
    if (cd "$work" && apt-get "${apt_options[@]}" source --download-only "$package=$version" >>"$work/fetch.log" 2>&1); then
      (cd "$work" && dpkg-source --no-check -x ./"${package}_${version#*:}.dsc" "$package" >>"$work/fetch.log" 2>&1)
      echo "$version"
      return 0
    fi
  done
  cat "$work/fetch.log" >&2
  say "cannot download the source of $package"
  return 1
}
openssl_version=$(fetch openssl "${openssl_versions[@]}")
icu_version=$(fetch icu "${icu_versions[@]}")
out=$(entry "$openssl_version" "$icu_version")
if [ -f "$out/done" ]; then
  echo "$out"
  exit 0
fi
say "building OpenSSL $openssl_version and ICU $icu_version into $out (a few minutes, once)"
started=$SECONDS
stage="$work/out"
log="$work/build.log"
run() { "$@" >>"$log" 2>&1 || { tail -50 "$log" >&2; say "failed: $*"; exit 1; }; }

# ICU's data archive, cut down to the items above (icupkg reads a list of
# items from a file named .txt, and names the items' folder for the archive).
icu_src="$work/icu/source"
archive=$(ls "$icu_src"/data/in/icudt*l.dat)
mkdir -p "$work/icu-items" "$work/icu-trimmed"
printf '%s\n' "${icu_data_items[@]}" >"$work/icu-items.txt"
run icupkg -tl -d "$work/icu-items" -x "$work/icu-items.txt" "$archive"
run icupkg -tl -s "$work/icu-items" -a "$work/icu-items.txt" new "$work/icu-trimmed/$(basename "$archive")"
cp "$work/icu-trimmed/$(basename "$archive")" "$archive"

icu_options=(--enable-static --disable-shared --with-data-packaging=static --disable-samples --disable-tests
  --disable-extras --disable-layoutex --disable-icuio)
# Nor the services the tool never calls (ICU's own switches, its uconfig.h):
# their sources compile into empty files.
icu_unused=$(printf -- '-DUCONFIG_NO_%s=1 ' COLLATION TRANSLITERATION REGULAR_EXPRESSIONS BREAK_ITERATION IDNA)
# ICU's makefiles first preprocess every source once more for its dependency
# files, which only a rebuild reads: none are made (a fifth less work).
icu_make=(make DEPS=)
# For Linux; its tools also build the data for Windows.
mkdir -p "$work/icu-linux"
(cd "$work/icu-linux" && run "$icu_src/configure" --prefix="$stage/linux" "${icu_options[@]}" \
  CC=gcc CXX=g++ CFLAGS="-O2" CXXFLAGS="-O2" CPPFLAGS="$icu_unused")
run "${icu_make[@]}" -C "$work/icu-linux" -j"$jobs"
run "${icu_make[@]}" -C "$work/icu-linux" install
mkdir -p "$work/icu-windows"
(cd "$work/icu-windows" && run "$icu_src/configure" --host=$mingw --with-cross-build="$work/icu-linux" \
  --prefix="$stage/windows" "${icu_options[@]}" --disable-tools \
  CC=$mingw-gcc-posix CXX=$mingw-g++-posix CFLAGS="-O2" CXXFLAGS="-O2" CPPFLAGS="$icu_unused")
run "${icu_make[@]}" -C "$work/icu-windows" -j"$jobs"
# ICU installs its data library for Windows among the programs, as sicudt.a.
mkdir -p "$stage/windows/bin" "$stage/windows/lib"
run "${icu_make[@]}" -C "$work/icu-windows" install
mv "$stage/windows/bin/sicudt.a" "$stage/windows/lib/libsicudt.a"

# OpenSSL for Windows (Linux uses Debian's libssl-dev). Its configuration file
# is not read: nothing in a folder of the user's steers the tool's TLS.
(cd "$work/openssl" && run ./Configure mingw64 no-shared no-tests no-module no-autoload-config \
  --cross-compile-prefix=$mingw- CC=gcc-posix --prefix="$stage/windows" --libdir=lib)
run make -C "$work/openssl" -j"$jobs" build_libs
run make -C "$work/openssl" install_dev

# Only what a build needs: headers and static libraries.
rm -rf "$stage"/*/bin "$stage"/*/sbin "$stage"/*/share "$stage"/*/lib/icu "$stage"/*/lib/pkgconfig
printf 'openssl %s\nicu %s\nicu data: %s\n' "$openssl_version" "$icu_version" "${icu_data_items[*]}" >"$stage/versions"
touch "$stage/done"
rm -rf "$out"
mv "$stage" "$out"
say "built in $((SECONDS - started)) s"
echo "$out"
exit 0
}
