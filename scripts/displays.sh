# Private X displays for the tests, sourced by scripts/test.sh and scripts/sanitize.sh: a bare
# Xvfb, and one run by a reparenting window manager (openbox) as on every Linux desktop.
# Whatever is started here ends with the script that sourced this file.

display_pids=()
display_files=()
stop_displays() {
    for pid in "${display_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -f "${display_files[@]}"
}
trap stop_displays EXIT

# start_xvfb VARIABLE: starts a private Xvfb and stores its display name (":N") in VARIABLE.
start_xvfb() {
    local file
    file="$(mktemp)"
    display_files+=("$file")
    Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$file" >/dev/null 2>&1 &
    display_pids+=($!)
    # A machine busy with other work may take seconds to start a program: wait up to a minute.
    for _ in $(seq 600); do [ -s "$file" ] && break; sleep 0.1; done
    [ -s "$file" ] || { echo "displays: Xvfb did not start" >&2; exit 1; }
    printf -v "$1" ':%s' "$(tr -d '[:space:]' < "$file")"
}

# start_window_manager DISPLAY: runs openbox on that display and waits until it manages windows.
start_window_manager() {
    DISPLAY="$1" openbox --sm-disable >/dev/null 2>&1 &
    display_pids+=($!)
    # openbox is managing once it has named itself on the root window (within a minute, as above).
    for _ in $(seq 600); do
        DISPLAY="$1" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.1
    done
    echo "displays: openbox did not start on $1" >&2
    exit 1
}
