#!/usr/bin/env bash
# The real avrdude (Debian's) drives a simulated Arduino Uno, an ATmega328P
# with Optiboot on a pseudo-terminal, while the real morvelt runs it under
# Xvfb: for each board, a press of Return, then the dialogs and the
# transcript as a screen reader is told them.
#   simboard_e2e.sh MORVELT SIMBOARD PTYSHIM SIMBOARD-FOLDER
set -euo pipefail
# A session bus of our own, with the accessibility bus on it.
if [ -z "${MORVELT_E2E_BUS:-}" ]; then
    exec dbus-run-session -- env MORVELT_E2E_BUS=1 bash "$0" "$@" 2> >(grep -v 'fd limit' >&2)
fi
morvelt=$(realpath "$1")
simboard=$(realpath "$2")
shim=$(realpath "$3")
boards=$(realpath "$4")
command -v avrdude >/dev/null || { echo "FAIL: avrdude is not installed" >&2; exit 1; }
. "$(dirname "$0")/xvfb.sh"
start_accessibility_bus

# The board's port; it stays where it is while the board is stopped and
# started again with other settings.
link=$work/tty
board_running=
start_board() {
    sh "$boards/start.sh" "$simboard" "$link" "$@" >/dev/null ||
        fail "the simulated Arduino did not start${*:+ (simboard $*)}"
    board_running=1
}
stop_board() {
    board_running=
    sh "$boards/stop.sh" "$link" || fail "the simulated Arduino did not stop"
}
extra_cleanup() {
    [ -z "$board_running" ] || sh "$boards/stop.sh" "$link" >/dev/null 2>&1 || true
}

cp "$boards/blink.hex" "$boards/other.hex" "$work/"
launch_file() {
    printf '# Стенд\r\n# env "LD_PRELOAD=%s" avrdude -c arduino -b 115200 -P "%s" -p m328p %s\r\n' \
        "$shim" "$link" "$1" >"$work/avrdude.conf"
}
launch_file "-U flash:w:blink.hex:i"
start_app "$work" "$morvelt"
window=$(wait_window '^Form1$|^Стенд$') || fail "the window did not appear"
expect_caption "$window" "Стенд"

# The dialogs of one press, one per line, each closed with Return; done once
# no further dialog follows within two seconds. A board that does not answer
# keeps avrdude trying for about a minute, so the first dialog is waited for
# up to two.
press_and_read_dialogs() {
    local box=
    xdotool windowfocus --sync "$window"
    xdotool key Return
    for _ in $(seq 1200); do
        box=$(xdotool search --onlyvisible --name '^(Error|Information)$' 2>/dev/null | head -n1) || true
        [ -n "$box" ] && break
        sleep 0.1
    done
    [ -n "$box" ] || fail "no dialog after the press"
    while [ -n "$box" ]; do
        $reader dialogs
        close_box "$box" '(Error|Information)'
        box=
        for _ in $(seq 20); do
            box=$(xdotool search --onlyvisible --name '^(Error|Information)$' 2>/dev/null | head -n1) || true
            [ -n "$box" ] && break
            sleep 0.1
        done
    done
}

passed=0
# board -U-ARGUMENTS EXPECTED-MESSAGE DECIDED-BY AVRDUDE'S-WORDS
# One dialog, whose text is EXPECTED-MESSAGE, alone or followed on its next
# lines by avrdude's own line(s) that decided it; DECIDED-BY, when not empty,
# must stand among those. AVRDUDE'S-WORDS must be in the transcript.
board() {
    local arguments=$1 message=$2 decided_by=$3 words=$4 dialogs transcript detail
    launch_file "$arguments"
    dialogs=$(press_and_read_dialogs)
    [ "$(wc -l <<<"$dialogs")" -eq 1 ] || fail "$arguments: more than one dialog:
$dialogs"
    if [ "$dialogs" = "$message" ]; then
        detail=
    elif [[ "$dialogs" == "$message\\n"* ]]; then
        detail=${dialogs#"$message\\n"}
    else
        fail "$arguments: the dialog says
$dialogs
not
$message"
    fi
    [ -z "$decided_by" ] || [[ "$detail" == *"$decided_by"* ]] ||
        fail "$arguments: no '$decided_by' under the message: '$detail'"
    transcript=$($reader transcript)
    grep -qF -- "$words" <<<"$transcript" || fail "$arguments: no '$words' in the transcript:
$transcript"
    grep -qF -- "avrdude done.  Thank you." <<<"$transcript" || fail "$arguments: the transcript is not whole"
    echo "ok: $arguments -> $dialogs"
    passed=$((passed + 1))
}

start_board
board "-U flash:w:blink.hex:i" "Information: Готово" "" "bytes of flash verified"
# The same board's flash, written with blink.hex just before.
board "-U flash:v:other.hex:i" "Error: Ошибка верификации." \
    "device 0x39 != input 0x31 at addr 0x008c" "verification mismatch"
stop_board
start_board -m
board "-U flash:w:blink.hex:i" "Error: Программируемый контроллер не обнаружен." \
    "not in sync: resp=0x00" "programmer is not responding"
stop_board
echo "$passed passed, 0 failed"
