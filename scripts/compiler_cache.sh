# The compiler cache of the test command's builds (ccache), sourced by the
# scripts that build: objects are kept outside the checkout, beside the
# dependency cache, so that a later run, in this checkout or in a fresh clone
# in any other folder, compiles only what changed. Paths in the checkout are
# hashed relative to it (ccache's base_dir), and the folder compiled in is not
# hashed: the debug information then names the checkout that filled the cache.
# All of it is set here, not in the machine's or the user's ccache
# configuration; CCACHE_DIR, when set, chooses another cache.
#
#   . scripts/compiler_cache.sh     from the checkout's top folder
#   cmake ... "${compiler_cache[@]}"
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quorrel-ccache}
CCACHE_BASEDIR=$(pwd -P)
export CCACHE_BASEDIR
export CCACHE_NOHASHDIR=1
compiler_cache=()
if command -v ccache >/dev/null; then
  compiler_cache=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
