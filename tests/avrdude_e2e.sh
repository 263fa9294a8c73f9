#!/usr/bin/env bash
# The real avrdude (Debian's) drives an emulated USBasp with an ATmega8 while
# the real morvelt runs it under Xvfb: for each board, a press of Return,
# then the dialogs and the transcript as a screen reader is told them.
#   avrdude_e2e.sh MORVELT EMULATOR EMULATOR-FOLDER
set -euo pipefail
# A session bus of our own, with the accessibility bus on it.
if [ -z "${MORVELT_E2E_BUS:-}" ]; then
    exec dbus-run-session -- env MORVELT_E2E_BUS=1 bash "$0" "$@" 2> >(grep -v 'fd limit' >&2)
fi
morvelt=$(realpath "$1")
emulator=$(realpath "$2")
boards=$(realpath "$3")
command -v avrdude >/dev/null || { echo "FAIL: avrdude is not installed" >&2; exit 1; }
. "$(dirname "$0")/xvfb.sh"
start_accessibility_bus

cp "$boards/blink.hex" "$boards/bad.hex" "$work/"
launch_file() { printf '# Стенд\r\n# env "LD_PRELOAD=%s" %s avrdude -c usbasp -p m8 -U flash:w:%s:i\r\n' "$emulator" "$1" "$2" \
    >"$work/avrdude.conf"; }
launch_file "" blink.hex
start_app "$work" "$morvelt"
window=$(wait_window '^Form1$|^Стенд$') || fail "the window did not appear"
expect_caption "$window" "Стенд"

# The dialogs of one press, one per line, each closed with Return; done once
# no further dialog follows within two seconds.
press_and_read_dialogs() {
    local box
    xdotool windowfocus --sync "$window"
    xdotool key Return
    box=$(wait_window '^(Error|Information)$') || fail "no dialog after the press"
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

not_found='Error: Программируемый контроллер не обнаружен.'
passed=0
# board EMULATOR-SETTINGS HEX-FILE EXPECTED-DIALOGS AVRDUDE'S-WORDS
board() {
    local settings=$1 hex=$2 expected=$3 words=$4 dialogs transcript
    launch_file "$settings" "$hex"
    dialogs=$(press_and_read_dialogs)
    [ "$dialogs" = "$expected" ] || fail "$settings $hex: dialogs
$dialogs
expected
$expected"
    transcript=$($reader transcript)
    grep -qF -- "$words" <<<"$transcript" || fail "$settings $hex: no '$words' in the transcript:
$transcript"
    grep -qF -- "avrdude done.  Thank you." <<<"$transcript" || fail "$settings $hex: the transcript is not whole"
    echo "ok: ${settings:-no settings} $hex -> $(tr '\n' '|' <<<"$dialogs")"
    passed=$((passed + 1))
}

# Under each error message, avrdude's own lines that led to it.
board "USBASP_EMU_TARGET=ok" blink.hex "Information: Готово" "bytes of flash verified"
board "USBASP_EMU_TARGET=silent" blink.hex \
    "$not_found\\navrdude error: program enable: target does not answer (0x01)" "target does not answer"
board "USBASP_EMU_TARGET=signature:000000" blink.hex \
    "$not_found\\navrdude error: Yikes!  Invalid device signature." "Invalid device signature."
board "USBASP_EMU_TARGET=signature:1E950F" blink.hex \
    "$not_found\\nПроверьте соответствие выбранного и используемого контроллера\\navrdude: device signature = 0x1e950f (probably m328p)\\navrdude error: expected signature for ATmega8 is 1E 93 07" \
    "double check chip"
board "USBASP_EMU_TARGET=flaky-flash" blink.hex \
    "Error: Ошибка верификации.\\ndevice 0x16 != input 0x12 at addr 0x0010 (error)" "verification mismatch"
board "USBASP_EMU=absent" blink.hex \
    "Error: Программатор USBasp не обнаружен.\\navrdude error: cannot find USB device with vid=0x16c0 pid=0x5dc vendor='www.fischl.de' product='USBasp'\\navrdude error: unable to open programmer usbasp on port usb" \
    "cannot find USB device"
board "USBASP_EMU_TARGET=ok" bad.hex \
    "Error: Ошибка контрольной суммы.\\navrdude error: checksum mismatch at line 3 of bad.hex" "checksum mismatch"
echo "$passed passed, 0 failed"
