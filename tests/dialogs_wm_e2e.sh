#!/usr/bin/env bash
# The real morvelt under a real window manager (openbox on Xvfb): every
# question and message box stands centred on the screen, title bar and all,
# press after press; and the window manager's Close during a run asks first.
set -euo pipefail
morvelt=$(realpath "$1")
rounds=${2:-20}
. "$(dirname "$0")/xvfb.sh"
start_window_manager
printf '# Стенд\r\n# sleep 30\r\n' >"$work/avrdude.conf"
start_app "$work" "$morvelt"
window=$(wait_window '^Form1$|^Стенд$') || fail "the window did not appear"
# Framed: the window manager is at work.
for _ in $(seq 100); do
    frame_of "$window" >/dev/null && break
    sleep 0.1
done
frame_of "$window" >/dev/null || fail "the window manager does not frame the window"
expect_caption "$window" "Стенд"

for round in $(seq "$rounds"); do
    xdotool windowactivate --sync "$window"
    xdotool key Return
    sleep 0.2
    xdotool key Return
    box=$(expect_centred Confirm)
    xdotool windowactivate --sync "$box"
    xdotool key Tab Return # Yes
    box=$(expect_centred Error)
    close_box "$box" Error
done
echo "ok: $rounds aborts, each box centred"

# The window manager's Close during a run: the same question; No keeps both.
xdotool windowactivate --sync "$window"
xdotool key Return
sleep 0.2
xdotool key alt+F4
box=$(expect_centred Confirm)
xdotool windowactivate --sync "$box"
xdotool key Return # No, the default
sleep 0.5
xdotool search --onlyvisible --name '^Стенд$' >/dev/null || fail "No closed the window"
pgrep -f '/sleep 30$' >/dev/null || fail "No ended the run"
# Yes ends the run and closes the window.
xdotool windowactivate --sync "$window"
xdotool key alt+F4
box=$(expect_centred Confirm)
xdotool windowactivate --sync "$box"
xdotool key Tab Return
for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "Yes left the window open"
pgrep -f '/sleep 30$' >/dev/null && fail "Yes left the run going"
app_pid=
echo "ok: Close during a run asks; No keeps it, Yes ends it and closes"
echo "2 passed, 0 failed"
