#!/usr/bin/env bash
# A board number at any address: {board:LN2:hex@ADDRESS:FORM} becomes the
# path of an Intel HEX file that Morvelt writes for the press; Debian's
# avrdude writes it into the emulated USBasp's ATmega8 (EEPROM, and the last
# bytes of flash), avrdude reads the memory back: the number's bytes stand
# at their address and every byte around them is as it was. The file is
# gone after the press, its content is on the press's record, and a folder
# left by a killed Morvelt is swept.
#   board_number_file_e2e.sh MORVELT JOURNAL-CHILD EMULATOR EMULATOR-FOLDER
set -euo pipefail
morvelt=$(realpath "$1")
bench=$(realpath "$2")
emulator=$(realpath "$3")
boards=$(realpath "$4")
command -v avrdude >/dev/null || { echo "FAIL: avrdude is not installed" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "FAIL: sqlite3 is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/data" TMPDIR="$work/tmp"
mkdir "$TMPDIR"
journal="$work/journal.sqlite"
cd "$work"
cp "$boards/blink.hex" .

"$morvelt" --new-series=LN2 --from=1066 --to=1999 --block=5 --journal="$journal" >/dev/null ||
    fail "the series could not be made"

emulated() { env LD_PRELOAD="$emulator" USBASP_EMU_STATE="$work/board" USBASP_EMU_DELAY=0 "$@"; }
# press N: N presses of a headless bench; the board numbers it showed.
press() { "$bench" "$journal" "$1" | sed -n 's/^board //p' | tr '\n' ' '; }
launch_file() {
    printf '# Стенд\r\n# env LD_PRELOAD=%s USBASP_EMU_STATE=%s USBASP_EMU_DELAY=0 avrdude -c usbasp -p m8 %s\r\n' \
        "$emulator" "$work/board" "$1" >avrdude.conf
}
# The whole of a memory of SIZE bytes, as avrdude reads it (it leaves out
# the 0xff at the end of flash), one byte a line in hex.
memory() {
    emulated avrdude -q -q -c usbasp -p m8 -U "$1:r:$work/read.bin:r" 2>/dev/null || fail "avrdude could not read $1"
    python3 -c 'import sys; data = open(sys.argv[1], "rb").read(); data += b"\xff" * (int(sys.argv[2]) - len(data))
print("\n".join("%02x" % b for b in data))' read.bin "$2"
}

# An EEPROM where every byte is its address's low byte, written by avrdude.
python3 -c 'import sys; sys.stdout.buffer.write(bytes(i & 0xff for i in range(512)))' >pattern.bin
emulated avrdude -q -q -c usbasp -p m8 -U eeprom:w:pattern.bin:r 2>/dev/null || fail "the EEPROM could not be set up"
before=$(memory eeprom 512)

# A stale folder, as a Morvelt killed mid-run leaves it (its process gone).
sleep 0 & gone=$!
wait "$gone"
mkdir -m 0700 "$TMPDIR/morvelt-board-$gone-Stale1"
echo stale >"$TMPDIR/morvelt-board-$gone-Stale1/LN2-1-at-0x0-01.hex"

# EEPROM alone: a flash write would erase the chip, EEPROM and all.
launch_file '-U eeprom:w:{board:LN2:hex@0x7C:le4}:i'
shown=$(press 1)
[ "$shown" = "1066 " ] || fail "the press showed '$shown'"
after=$(memory eeprom 512)
# 1066 = 0x042a, lowest byte first, at 0x7C..0x7F.
expected=$(sed '125s/.*/2a/; 126s/.*/04/; 127s/.*/00/; 128s/.*/00/' <<<"$before")
[ "$after" = "$expected" ] || fail "the EEPROM differs from what was expected at:
$(diff <(echo "$expected") <(echo "$after") | head)"
echo "ok: 1066 read back at 0x7C of the EEPROM, its other 508 bytes as they were"

# Nothing of the run is left, and the killed Morvelt's folder is gone.
left=$(find "$TMPDIR" -mindepth 1)
[ -z "$left" ] || fail "left in the temporary folder: $left"
echo "ok: the number's file deleted after the press, a killed Morvelt's folder swept"

# On record: the file as a firmware row, named by what it held, its SHA-256
# that of the Intel HEX of those bytes at that address.
row=$(sqlite3 "$journal" "SELECT f.path || '|' || f.size || '|' || f.sha256 FROM firmware f JOIN presses p ON p.id = f.press_id WHERE p.board_number = 1066 AND f.memory = 'eeprom'")
printf ':04007C002A04000052\r\n:00000001FF\r\n' >expected.hex
want="$(sha256sum <expected.hex | cut -d' ' -f1)"
case "$row" in
*/LN2-1066-at-0x7c-2a040000.hex"|$(stat -c %s expected.hex)|$want") ;;
*) fail "the press's record of the file: '$row'" ;;
esac
sqlite3 "$journal" "SELECT command_line FROM presses WHERE board_number = 1066" | grep -q 'eeprom:w:.*/LN2-1066-at-0x7c-2a040000.hex:i' ||
    fail "the command line on record does not name the file"
echo "ok: the file on the press's record, path, size and SHA-256 of its content"

# The last four bytes of flash, big-endian, beside the firmware.
emulated avrdude -q -q -c usbasp -p m8 -U flash:w:blink.hex:i 2>/dev/null || fail "the flash could not be set up"
flash_before=$(memory flash 8192)
launch_file '-U flash:w:blink.hex:i -U flash:w:{board:LN2:hex@0x1FFC:be4}:i'
shown=$(press 1)
[ "$shown" = "1067 " ] || fail "the flash press showed '$shown'"
flash_after=$(memory flash 8192)
expected=$(sed '8189s/.*/00/; 8190s/.*/00/; 8191s/.*/04/; 8192s/.*/2b/' <<<"$flash_before")
[ "$flash_after" = "$expected" ] || fail "the flash differs from what was expected at:
$(diff <(echo "$expected") <(echo "$flash_after") | head)"
echo "ok: 1067 read back at 0x1FFC of the flash, blink.hex and the rest as they were"

# A number too large for its bytes, and an address past 4 GiB, refuse the
# press before anything runs.
launch_file '-U eeprom:w:{board:LN2:hex@0x100000000:le4}:i'
"$bench" "$journal" 1 >/dev/null
refusal=$(sqlite3 "$journal" "SELECT launch_file_error || '|' || run_end FROM presses ORDER BY started_ms DESC LIMIT 1")
case "$refusal" in
"Номер платы в командной строке записан неверно: «{board:LN2:hex@0x100000000:le4}»."*"|") ;;
*) fail "an address past 4 GiB was not refused before the run: '$refusal'" ;;
esac
echo "ok: an address past 4 GiB refused"
echo "5 passed, 0 failed"
