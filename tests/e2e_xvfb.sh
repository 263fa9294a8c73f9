#!/usr/bin/env bash
# Starts the real morvelt under Xvfb in a folder with its own launch file,
# presses Return and expects the outcome dialog; then does the same with a
# command that fails.
set -euo pipefail
morvelt=$(realpath "$1")
. "$(dirname "$0")/xvfb.sh"

press_and_expect() {
    local title=$1 command=$2 dialog=$3 window box
    printf '# %s\r\n# %s\r\n' "$title" "$command" >"$work/avrdude.conf"
    start_app "$work" "$morvelt"
    window=$(wait_window "^Form1\$|^$title\$") || fail "the window did not appear"
    # The first activation reads the title from the launch file.
    expect_caption "$window" "$title"
    xdotool key Return
    box=$(wait_window "^$dialog\$") || fail "no '$dialog' dialog after Return"
    close_box "$box" "$dialog"
    stop_app
    echo "ok: '$command' -> $dialog"
}

press_and_expect "Прошивка ATmega8" "true" "Information"
press_and_expect "Bench" "no-such-programmer -c usbasp" "Error"
echo "2 passed, 0 failed"
