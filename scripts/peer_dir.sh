# Folders for the PTT server kit (../shared/ptt-peer), sourced by the live
# tests' fixture and the live benchmarks. The kit runs as root and, to decide
# whether to build, reads DIR/build.env as a shell script: a DIR that another
# user could have made or written in would run that user's code as root. So a
# DIR is either made here, with mktemp -d, or used only when it is ours and
# nobody else can write in it.

# Says why `dir`, which exists, is not safe to use; fails, saying nothing,
# when it is.
why_peer_dir_is_unsafe() {
    local dir=$1 mode
    if [ -L "$dir" ]; then echo "$dir is a symbolic link"; return 0; fi
    if [ ! -d "$dir" ]; then echo "$dir is not a directory"; return 0; fi
    if [ "$(stat -c %u -- "$dir")" != "$(id -u)" ]; then
        echo "$dir belongs to user $(stat -c %U -- "$dir"), not to $(id -un)"
        return 0
    fi
    mode=$(stat -c %a -- "$dir")
    if (((8#$mode & 8#022) != 0)); then echo "$dir is writable by others (mode $mode)"; return 0; fi
    if [ -e "$dir/build.env" ] && [ "$(stat -c %u -- "$dir/build.env")" != "$(id -u)" ]; then
        echo "$dir/build.env belongs to user $(stat -c %U -- "$dir/build.env")"
        return 0
    fi
    return 1
}

# Whether user bbs, which the server runs as, can reach `dir`: every directory
# above it searchable by others, and the path short enough for pttbbs.
peer_dir_reachable() {
    local d=$1
    [ ${#d} -le 100 ] || return 1
    while [ "$d" != / ]; do
        d=$(dirname "$d")
        [ -n "$(find "$d" -maxdepth 0 -perm -o+x 2>/dev/null)" ] || return 1
    done
}

# Prints a new folder of our own, made with mktemp -d, that user bbs can reach:
# in $TMPDIR, or in /tmp when bbs cannot get into $TMPDIR. The kit lets bbs
# through the folder itself (chmod o+x) when it builds.
peer_scratch_dir() {
    local base dir
    for base in "${TMPDIR:-/tmp}" /tmp; do
        dir=$(mktemp -d "$base/quorrel-peer.XXXXXXXX") || continue
        dir=$(cd "$dir" && pwd -P)
        if peer_dir_reachable "$dir"; then
            echo "$dir"
            return 0
        fi
        rmdir "$dir"
    done
    echo "no folder for the PTT server that user bbs can reach, in ${TMPDIR:-/tmp} or /tmp" >&2
    return 1
}

# Makes `dir` (its parent must exist), or checks that it may be used; prints
# its absolute path. Fails, saying why, on a folder that is not ours alone.
peer_own_dir() {
    local dir=$1 why
    if [ -e "$dir" ] || [ -L "$dir" ]; then
        if why=$(why_peer_dir_is_unsafe "$dir"); then
            echo "refusing the PTT server folder: $why; remove it or give a folder of your own" >&2
            return 1
        fi
    else
        mkdir -m 0700 -- "$dir" || return 1
    fi
    (cd "$dir" && pwd -P)
}
