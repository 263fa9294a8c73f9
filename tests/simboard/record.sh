#!/bin/bash
# record.sh SIMBOARD PTYSHIM AVRDUDE OUTDIR
# SIMBOARD and PTYSHIM are the simboard and ptyshim.so that the tests' build makes
# (build/tests/simboard/). Runs avrdude (any build; AVRDUDE is a path or a name on PATH):
#  - for each of several programmers that are not there (no hardware needed), and
#  - with -c arduino against the simulated Arduino Uno, for success and the typical
#    failures of a board behind a bootloader.
# Each run's stdout+stderr goes, merged, through one pipe into OUTDIR/NAME.txt byte for byte
# (as a GUI reading a merged pipe gets it: no terminal, stdin /dev/null); its exit code goes to
# OUTDIR/NAME.rc (the number and a newline), and file, exit code, wall seconds, command (binary
# shown as plain avrdude) and the board's settings to OUTDIR/index.tsv. Rows of other files in
# an index.tsv that is already there stay (../usbasp-emu/record.sh writes those).
# avrdude runs in this folder (hex files by relative name). The simulated board's port is always
# /tmp/simboard/tty, so that the files do not depend on a temporary folder's name; every run
# against it has PTYSHIM preloaded, as a pty has no modem lines. Afterwards the machine paths
# that -v prints are rewritten: the system-wide config file to /usr/local/etc/avrdude.conf, the
# user's to /home/bench/.avrduderc.
set -u
if [ $# -ne 4 ]; then
	echo "usage: $0 SIMBOARD PTYSHIM AVRDUDE OUTDIR" >&2
	exit 2
fi
board=$(realpath "$1") || exit 2
shim=$(realpath "$2") || exit 2
avrdude=$(command -v "$3") || { echo "no avrdude at $3" >&2; exit 2; }
avrdude=$(realpath "$avrdude")
mkdir -p "$4" && out=$(realpath "$4")
cd "$(dirname "$0")"
link=/tmp/simboard/tty
mkdir -p "$(dirname "$link")"
rows=$(mktemp)
running=
stop_board() { [ -n "$running" ] && sh ./stop.sh "$link"; running=; }
trap 'stop_board; rm -f "$rows"' EXIT
start_board() { # start_board SIMBOARD-OPTIONS...
	sh ./start.sh "$board" "$link" "$@" >/dev/null || exit 1
	running=1
}
fail=0

run() { # run NAME EXPECTED-EXIT BOARD AVRDUDE-ARGS...
	# BOARD: how the simulated board stands, for index.tsv; empty for runs without it
	local name=$1 want=$2 settings=$3
	shift 3
	local start end rc secs preload=()
	[ -n "$settings" ] && preload=(LD_PRELOAD="$shim")
	start=$(date +%s.%N)
	env -u LD_PRELOAD "${preload[@]}" timeout -k 5 300 "$avrdude" "$@" </dev/null 2>&1 | cat >"$out/$name.txt"
	rc=${PIPESTATUS[0]}
	end=$(date +%s.%N)
	sed -i -E -e 's|^( *System wide configuration file is ).*avrdude\.conf$|\1/usr/local/etc/avrdude.conf|' \
		-e 's|^( *User configuration file (is )?)[^ ]*/\.avrduderc|\1/home/bench/.avrduderc|' "$out/$name.txt"
	echo "$rc" >"$out/$name.rc"
	secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
	printf '%s.txt\t%s\t%s\t%s\t%s\n' "$name" "$rc" "$secs" "avrdude $*" "$settings" >>"$rows"
	printf '%-38s exit %-3s %6ss\n' "$name" "$rc" "$secs"
	if [ "$want" = 0 ] && [ "$rc" != 0 ] || [ "$want" != 0 ] && [ "$rc" = 0 ]; then
		echo "  unexpected exit code (wanted ${want/1/non-zero})" >&2
		fail=1
	fi
}

# Programmers that are not there: on USB, and on a serial port that does not exist.
hex="-U flash:w:blink.hex:i"
for programmer in usbtiny avrispmkII pickit4_isp atmelice_isp dragon_isp; do
	case $programmer in
	usbtiny) n=22 ;; avrispmkII) n=23 ;; pickit4_isp) n=28 ;; atmelice_isp) n=29 ;; dragon_isp) n=30 ;;
	esac
	run $n-programmer-absent-$programmer 1 "" -c $programmer -p m328p $hex
done
run 24-programmer-absent-stk500v2      1 "" -c stk500v2 -p m328p -P /dev/ttyUSB0 $hex
run 25-programmer-absent-arduino       1 "" -c arduino -p m328p -P /dev/ttyUSB0 $hex
run 26-programmer-absent-serialupdi    1 "" -c serialupdi -p t1616 -P /dev/ttyUSB0 $hex
run 27-programmer-absent-jtag2updi     1 "" -c jtag2updi -p t1616 -P /dev/ttyUSB0 $hex

# The simulated Arduino Uno: an ATmega328P with Optiboot. Its flash lasts as long as its
# process: the verify error is other.hex against the blink.hex written just before.
arduino="-c arduino -b 115200 -P $link"
start_board
run 31-uno-success                     0 "simboard" $arduino -p m328p $hex
run 32-uno-success-v                   0 "simboard" $arduino -p m328p -v $hex
run 34-uno-verify-error                1 "simboard, flash written with blink.hex" $arduino -p m328p -U flash:v:other.hex:i
run 33-uno-wrong-chip                  1 "simboard" $arduino -p m168 $hex
run 37-uno-bad-checksum                1 "simboard" $arduino -p m328p -U flash:w:bad.hex:i
# A serial bit-bang programmer (ponyser) on the board's port: of the wrong kind
# for a UPDI part and for a PDI part, and of the right kind for the board's own
# chip, which it does not reach (its pins are not wired to the modem lines).
run 42-wrong-kind-ponyser-t1616        1 "simboard, ponyser on its port" -c ponyser -P $link -p t1616 $hex
run 43-wrong-kind-ponyser-x128a1       1 "simboard, ponyser on its port" -c ponyser -P $link -p x128a1 $hex
run 44-ponyser-not-answering           1 "simboard, ponyser on its port" -c ponyser -P $link -p m328p $hex
stop_board
start_board -m
run 35-uno-not-answering               1 "simboard -m" $arduino -p m328p $hex
run 36-uno-not-answering-v             1 "simboard -m" $arduino -p m328p -v $hex
stop_board
start_board -s 000000
run 38-uno-invalid-signature-000000    1 "simboard -s 000000" $arduino -p m328p $hex
stop_board
# The board unplugged: its port is gone.
run 39-uno-no-port                     1 "no simboard" $arduino -p m328p $hex

# Relatives of the USBasp that are not there: the same words as a USBasp's, for
# another programmer (nibobee), and for a USBasp under another name.
run 40-programmer-absent-nibobee       1 "" -c nibobee -p m8 $hex
run 41-programmer-absent-usbasp-clone  1 "" -c usbasp-clone -p m8 $hex

index=$out/index.tsv
[ -s "$index" ] || printf 'file\texit\tseconds\tcommand\temulator\n' >"$index"
{
	head -1 "$index"
	tail -n +2 "$index" | awk -F '\t' 'NR == FNR { mine[$1] = 1; next } !($1 in mine)' "$rows" -
	cat "$rows"
} | { read -r header; echo "$header"; LC_ALL=C sort; } >"$index.tmp" && mv "$index.tmp" "$index"

if grep -h -v -e '/home/bench/' -e "$link" "$out"/{2[2-9],3[0-9],4[2-4]}-*.txt | grep -E '/(tmp|work|home)/|[[:space:]]/etc/'; then
	echo "a path of this machine is left in the files above" >&2
	fail=1
fi
expect() { # expect NAME WORDS
	grep -qF -- "$2" "$out/$1.txt" || { echo "$1: no '$2'" >&2; fail=1; }
}
for f in "$out"/2[2-9]-programmer-absent-*.txt "$out"/30-programmer-absent-*.txt "$out"/4[01]-programmer-absent-*.txt; do
	name=$(basename "$f" .txt)
	expect "$name" "unable to open programmer ${name#*-programmer-absent-} on port"
done
expect 31-uno-success "bytes of flash verified"
expect 32-uno-success-v "bytes of flash verified"
expect 33-uno-wrong-chip "double check chip"
expect 34-uno-verify-error "verification mismatch"
expect 35-uno-not-answering "not in sync"
expect 36-uno-not-answering-v "not in sync"
expect 37-uno-bad-checksum "checksum mismatch"
expect 38-uno-invalid-signature-000000 "Invalid device signature"
expect 39-uno-no-port "cannot open port $link"
expect 42-wrong-kind-ponyser-t1616 "instruction not defined for part"
expect 43-wrong-kind-ponyser-x128a1 "instruction not defined for part"
expect 44-ponyser-not-answering "initialization failed"
exit $fail
