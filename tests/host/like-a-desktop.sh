#!/usr/bin/env bash
# like-a-desktop.sh KIND command [arguments...]
#
# Runs the command in a private mount namespace made to look like a user's desktop rather than
# the machine that built the plug-in:
#   runtime-libraries  the system library folder without the development packages' unversioned
#                      links (libgtk-3.so, libwebkit2gtk-4.1.so, ...): only the sonames are left,
#                      as where just the runtime packages are installed
#   noexec-temp        TMPDIR on a private tmpfs mounted noexec (a common hardening step), with a
#                      session runtime folder (XDG_RUNTIME_DIR) as a desktop session has one
#   noexec-temp-new-account
#                      TMPDIR on a noexec tmpfs, no session runtime folder (XDG_RUNTIME_DIR unset,
#                      as outside a desktop session) and a new account whose home has no .cache
#                      yet (XDG_CACHE_HOME and XDG_DATA_HOME unset)
# Needs root (unshare, mount). Where the namespace or a mount cannot be made, it says SKIP with
# the reason and exits 77, which the test registration reports as skipped, never as passed.
# The command is a GoogleTest program: it exits 0 as well when its case skips (no display) or
# when its filter finds no case, so those are told from a pass by its report and exit 77 too.
set -euo pipefail

kind="${1:-}"
shift || true

skip() {
    echo "SKIP: $*"
    exit 77
}

case "$kind" in
    runtime-libraries|noexec-temp|noexec-temp-new-account) ;;
    *) echo "like-a-desktop: unknown kind '$kind'" >&2; exit 2 ;;
esac
[ "$#" -gt 0 ] || { echo "like-a-desktop: no command" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || skip "a private mount namespace needs root"
command -v unshare >/dev/null || skip "no unshare program"
unshare -m --propagation private true 2>/dev/null || skip "no private mount namespace can be made here"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# The rest runs inside the namespace; what it mounts goes with it.
inside='
set -euo pipefail
kind="$1" scratch="$2"
shift 2
skip() { echo "SKIP: $*"; exit 77; }

# True when a program copied into the folder can be run from there.
runs_from() {
    cp /bin/true "$1/probe" && chmod +x "$1/probe"
    local ran=0
    "$1/probe" 2>/dev/null || ran=$?
    rm -f "$1/probe"
    return "$ran"
}

# $scratch/tmp as a private tmpfs mounted noexec, checked to refuse programs.
make_noexec_temp() {
    mkdir "$scratch/tmp"
    mount -t tmpfs -o noexec,nosuid,nodev tmpfs "$scratch/tmp" || skip "no noexec tmpfs"
    ! runs_from "$scratch/tmp" || skip "noexec is not enforced here"
}

case "$kind" in
runtime-libraries)
    lib=/usr/lib/x86_64-linux-gnu
    [ -d "$lib" ] || skip "no $lib on this machine"
    mount -t tmpfs tmpfs "$scratch" || skip "no tmpfs for the overlay"
    mkdir "$scratch/upper" "$scratch/work"
    hidden=0
    for link in "$lib"/*.so; do
        [ -L "$link" ] || continue
        mknod "$scratch/upper/${link##*/}" c 0 0 || skip "no whiteout can be made"
        hidden=$((hidden + 1))
    done
    mount -t overlay overlay -o "lowerdir=$lib,upperdir=$scratch/upper,workdir=$scratch/work" "$lib" \
        || skip "no overlay mount over $lib"
    [ ! -e "$lib/libgtk-3.so" ] && [ -e "$lib/libgtk-3.so.0" ] || skip "the overlay does not hide the links"
    echo "like-a-desktop: $hidden development links hidden in $lib"
    ;;
noexec-temp)
    make_noexec_temp
    mkdir "$scratch/run"
    mount -t tmpfs -o mode=0700,nosuid,nodev tmpfs "$scratch/run" || skip "no tmpfs for the runtime folder"
    export TMPDIR="$scratch/tmp" XDG_RUNTIME_DIR="$scratch/run"
    echo "like-a-desktop: TMPDIR=$TMPDIR (noexec), XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"
    ;;
noexec-temp-new-account)
    make_noexec_temp
    mkdir "$scratch/homes"
    # The home is where programs may run, as a user home is; only the temporary folder is noexec.
    runs_from "$scratch/homes" || skip "no folder for the home where programs may run"
    unset XDG_RUNTIME_DIR XDG_CACHE_HOME XDG_DATA_HOME
    # Settings kept in memory, as where dconf is not installed: dconf would make ~/.cache itself
    # the first time anything in the host reads a desktop setting.
    export TMPDIR="$scratch/tmp" HOME="$scratch/homes" DRUMVANE_TEST_HOME_PARENT="$scratch/homes" GSETTINGS_BACKEND=memory
    echo "like-a-desktop: TMPDIR=$TMPDIR (noexec), no XDG_RUNTIME_DIR, a new home in $HOME without .cache, no dconf"
    ;;
esac

exec "$@"
'

report="$(mktemp)"
trap 'rm -rf "$scratch" "$report"' EXIT

set +e
unshare -m --propagation private bash -c "$inside" like-a-desktop "$kind" "$scratch" "$@" | tee "$report"
status="${PIPESTATUS[0]}"
set -e
[ "$status" -eq 0 ] || exit "$status"

# GoogleTest's summary: "[  SKIPPED ] N test(s), listed below:" and "[  PASSED  ] N test(s).".
if grep -q '^\[  SKIPPED \]' "$report"; then
    skip "the wrapped case skipped itself"
fi
passed="$(sed -n 's/^\[  PASSED  \] \([0-9][0-9]*\) tests\{0,1\}\..*/\1/p' "$report" | tail -n 1)"
[ "${passed:-0}" -gt 0 ] || skip "no case ran (the filter matched none)"
