#!/usr/bin/env bash
# Board numbers end to end: Debian's avrdude writes each press's number into
# the EEPROM of an emulated USBasp's ATmega8, avrdude reads it back, and the
# journal names the press that carried it. A board that does not answer
# spends its number too.
#   board_eeprom_e2e.sh MORVELT JOURNAL-CHILD EMULATOR EMULATOR-FOLDER
set -euo pipefail
morvelt=$(realpath "$1")
bench=$(realpath "$2")
emulator=$(realpath "$3")
boards=$(realpath "$4")
command -v avrdude >/dev/null || { echo "FAIL: avrdude is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/data"
journal="$work/journal.sqlite"
cd "$work"
cp "$boards/blink.hex" .

"$morvelt" --new-series=LN2 --from=1066 --to=1999 --block=5 --journal="$journal" >/dev/null ||
    fail "the series could not be made"

emulated() { env LD_PRELOAD="$emulator" USBASP_EMU_STATE="$work/board" USBASP_EMU_DELAY=0 "$@"; }
# launch_file EMULATOR-TARGET
launch_file() {
    printf '# Стенд\r\n# env LD_PRELOAD=%s USBASP_EMU_STATE=%s USBASP_EMU_DELAY=0 USBASP_EMU_TARGET=%s avrdude -c usbasp -p m8 -U flash:w:blink.hex:i -U eeprom:w:{board:LN2:le4}:m -U eeprom:w:{board:LN2:be2}:m\r\n' \
        "$emulator" "$work/board" "$1" >avrdude.conf
}
# The first bytes of the EEPROM, as avrdude reads them.
eeprom() { emulated avrdude -q -q -c usbasp -p m8 -U eeprom:r:-:h 2>/dev/null | cut -d, -f1-4; }
# press N: N presses of a headless bench; the board numbers it showed.
press() { "$bench" "$journal" "$1" | sed -n 's/^board //p' | tr '\n' ' '; }

launch_file ok
shown=$(press 1)
[ "$shown" = "1066 " ] || fail "the first press showed '$shown'"
# -U operations run in order: the later, big-endian write of 2 bytes over
# the first two.
[ "$(eeprom)" = "0x4,0x2a,0x0,0x0" ] || fail "the EEPROM holds $(eeprom)"

launch_file silent
shown=$(press 1)
[ "$shown" = "1067 " ] || fail "the silent board showed '$shown'"
launch_file ok
shown=$(press 1)
[ "$shown" = "1068 " ] || fail "the press after the silent board showed '$shown'"
[ "$(eeprom)" = "0x4,0x2c,0x0,0x0" ] || fail "the EEPROM holds $(eeprom)"

answer=$("$morvelt" --board=1067 --journal="$journal")
grep -q "Программируемый контроллер не обнаружен" <<<"$answer" || fail "board 1067's press is not told:
$answer"
answer=$("$morvelt" --board=1068 --journal="$journal")
grep -q "Готово" <<<"$answer" && grep -q "blink.hex" <<<"$answer" || fail "board 1068's press is not told:
$answer"
echo "ok: 1066 and 1068 in the EEPROM, 1067 spent on a board that did not answer, each on record"
