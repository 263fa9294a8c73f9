#!/bin/sh
# start.sh SIMBOARD LINK [-m] [-s SIGNATURE] [-v]
# Starts the simulated Arduino SIMBOARD (the simboard program the tests' build
# makes) in the background and waits until its pseudo-terminal is ready. LINK
# becomes a symlink to the pty (give it to avrdude as -P LINK); the process id
# goes to LINK.pid and the simulator's messages to LINK.log.
# -m: a board that never answers; -s 000000: the bootloader reports that
# signature; -v: resets and connections logged. Stop it with stop.sh LINK.
set -eu
if [ $# -lt 2 ]; then
	echo "usage: $0 SIMBOARD LINK [-m] [-s SIGNATURE] [-v]" >&2
	exit 2
fi
bin=$1
link=$2
shift 2
[ -x "$bin" ] || { echo "simboard: no program at $bin (build the tests first)" >&2; exit 1; }

if [ -f "$link.pid" ] && kill -0 "$(cat "$link.pid")" 2>/dev/null; then
	echo "simboard: already running for $link (pid $(cat "$link.pid"))" >&2
	exit 1
fi
rm -f "$link"
"$bin" -l "$link" "$@" >"$link.log" 2>&1 </dev/null &
pid=$!
echo "$pid" >"$link.pid"

tries=0
until [ -L "$link" ]; do
	if ! kill -0 "$pid" 2>/dev/null || [ $tries -ge 200 ]; then
		echo "simboard did not start:" >&2
		cat "$link.log" >&2
		kill "$pid" 2>/dev/null || true
		rm -f "$link.pid"
		exit 1
	fi
	tries=$((tries + 1))
	sleep 0.05
done
echo "simboard pid $pid: $link -> $(readlink "$link")"
