#!/bin/sh
# stop.sh LINK: stops the simulated board that start.sh started at LINK (SIGTERM).
set -eu
link=${1:?usage: stop.sh LINK}
[ -f "$link.pid" ] || { echo "no $link.pid" >&2; exit 1; }
pid=$(cat "$link.pid")
kill "$pid" 2>/dev/null || true
tries=0
while kill -0 "$pid" 2>/dev/null && [ $tries -lt 50 ]; do
	tries=$((tries + 1))
	sleep 0.1
done
rm -f "$link.pid"
if kill -0 "$pid" 2>/dev/null; then
	echo "simboard $pid did not stop" >&2
	exit 1
fi
