#!/usr/bin/env bash
# The real morvelt under Xvfb, pressed with xdotool while its run is under
# way, then ended from outside: by SIGTERM, SIGHUP and SIGINT (it ends the
# run's whole group, then exits with 128 + the signal) and by SIGKILL (the
# kernel sends the direct child SIGTERM). Prints the time from the signal
# until every process of the run is gone.
set -euo pipefail
morvelt=$(realpath "$1")
children=$(cd "$(dirname "$0")/children" && pwd)
. "$(dirname "$0")/xvfb.sh"
# Should a check fail, nothing of the runs is left behind.
extra_cleanup() { pkill -KILL -f "$work" 2>/dev/null || true; }
# Background jobs of a script ignore SIGINT unless job control is on.
set -m

# Gone, or a zombie that only waits to be collected.
gone() {
    local pid
    for pid in "$@"; do
        [ -e "/proc/$pid/stat" ] || continue
        [ "$(sed "s/.*) //" "/proc/$pid/stat" 2>/dev/null | cut -d" " -f1)" = Z ] || return 1
    done
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# start_and_press COMMAND: morvelt in a folder of its own ($folder), the
# button pressed.
start_and_press() {
    folder=$work/bench-$RANDOM
    mkdir "$folder"
    printf '# Стенд\n# %s\n' "$1" >"$folder/avrdude.conf"
    start_app "$folder" "$morvelt"
    local window
    window=$(wait_window '^Form1$|^Стенд$') || fail "the window did not appear"
    expect_caption "$window" "Стенд"
    xdotool key Return
}

# expect_all_gone LABEL PIDS...: within 2.5 s of now.
expect_all_gone() {
    local label=$1 started
    shift
    started=$(now_ms)
    while ! gone "$@"; do
        [ $(($(now_ms) - started)) -le 5000 ] || fail "$label: still running: $*"
        sleep 0.02
    done
    local took=$(($(now_ms) - started))
    [ "$took" -le 2500 ] || fail "$label: took $took ms"
    echo "ok: $label, all gone in $took ms"
}

for signal in TERM HUP INT; do
    for programmer in obliging stubborn; do
        start_and_press "sh $children/wrapper.sh pids $programmer"
        # The wrapper's and, once it is ready, its programmer's.
        pids=()
        for _ in $(seq 100); do
            [ -f "$folder/pids" ] && mapfile -t pids <"$folder/pids"
            [ "${#pids[@]}" -eq 2 ] && break
            sleep 0.1
        done
        [ "${#pids[@]}" -eq 2 ] || fail "no pids from the wrapper"
        kill -"$signal" "$app_pid"
        expect_all_gone "SIG$signal, $programmer wrapper" "${pids[@]}"
        status=0
        wait "$app_pid" || status=$?
        expected=$((128 + $(kill -l "$signal")))
        [ "$status" -eq "$expected" ] || fail "SIG$signal: exit status $status, not $expected"
        app_pid=
    done
done

# Killed outright: the programmer named on the command line ends with it.
start_and_press "sleep 300"
for _ in $(seq 100); do
    sleep_pid=$(pgrep -P "$app_pid" -x sleep) && break
    sleep 0.1
done
[ -n "${sleep_pid:-}" ] || fail "no sleep under morvelt"
kill -KILL "$app_pid"
expect_all_gone "SIGKILL, directly named programmer" "$sleep_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=
echo "7 passed, 0 failed"
