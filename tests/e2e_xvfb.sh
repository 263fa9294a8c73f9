#!/usr/bin/env bash
# Starts the real morvelt under Xvfb in a folder with its own launch file,
# presses Return and expects the outcome dialog; then does the same with a
# command that fails.
set -euo pipefail
morvelt=$1
unset QT_QPA_PLATFORM

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Waits for a visible window whose name matches $1; prints its id.
wait_window() {
    local id
    for _ in $(seq 300); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) || true
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

press_and_expect() {
    local title=$1 command=$2 dialog=$3
    printf '# %s\r\n# %s\r\n' "$title" "$command" > "$work/avrdude.conf"
    (cd "$work" && exec "$morvelt") &
    app_pid=$!
    local window
    window=$(wait_window "^Form1\$|^$title\$") || fail "the window did not appear"
    xdotool windowfocus --sync "$window"
    # The first activation reads the title from the launch file.
    for _ in $(seq 100); do
        [ "$(xdotool getwindowname "$window")" = "$title" ] && break
        sleep 0.1
    done
    [ "$(xdotool getwindowname "$window")" = "$title" ] || fail "caption is '$(xdotool getwindowname "$window")'"
    xdotool key Return
    local box
    box=$(wait_window "^$dialog\$") || fail "no '$dialog' dialog after Return"
    xdotool windowfocus --sync "$box"
    xdotool key Return
    for _ in $(seq 50); do
        xdotool search --onlyvisible --name "^$dialog\$" >/dev/null 2>&1 || break
        sleep 0.1
    done
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=
    echo "ok: '$command' -> $dialog"
}

press_and_expect "Прошивка ATmega8" "true" "Information"
press_and_expect "Bench" "no-such-programmer -c usbasp" "Error"
echo "2 passed, 0 failed"
