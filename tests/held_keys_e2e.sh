#!/usr/bin/env bash
# A key held down across verdicts starts one run at most: the real morvelt
# under a window manager (openbox on Xvfb) and without one. xdotool presses
# a key and holds it; meanwhile a screen reader's user closes each verdict
# and presses the button again (no key or mouse button goes down for that),
# so that verdict after verdict opens and closes over the held key; then
# the key is let go. The launch file's command prints what avrdude 7.1
# printed for a good flash, at once, and counts its runs in a file.
#   held_keys_e2e.sh MORVELT FIXTURES
set -euo pipefail
# A session bus of our own, with the accessibility bus on it.
if [ -z "${MORVELT_E2E_BUS:-}" ]; then
    exec dbus-run-session -- env MORVELT_E2E_BUS=1 bash "$0" "$@" 2> >(grep -v 'fd limit' >&2)
fi
morvelt=$(realpath "$1")
fixtures=$(realpath "$2")
verdicts=${3:-3}
. "$(dirname "$0")/xvfb.sh"
start_accessibility_bus
cp "$fixtures/avrdude-7.1/01-success.txt" "$work/avrdude.txt"
cat >"$work/flash.sh" <<'SCRIPT'
#!/bin/sh
echo run >>runs
cat avrdude.txt
SCRIPT
chmod +x "$work/flash.sh"
printf '# Стенд\r\n# ./flash.sh\r\n' >"$work/avrdude.conf"

runs() { if [ -e "$work/runs" ]; then wc -l <"$work/runs"; else echo 0; fi; }
focus() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"; }

# wait_runs N: up to 10 s for the Nth run.
wait_runs() {
    for _ in $(seq 100); do
        [ "$(runs)" -ge "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# close_verdict: the verdict box, as a screen reader's user closes it.
close_verdict() {
    local box
    box=$(wait_window '^Information$') || fail "$1: no verdict"
    # Repeats of the held key reach it first: it stays.
    sleep 0.5
    xdotool search --onlyvisible --name '^Information$' >/dev/null || fail "$1: a held key closed the verdict"
    $reader press Information OK
    for _ in $(seq 50); do
        xdotool search --onlyvisible --name '^Information$' >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "$1: the verdict did not close"
}

# hold KEY HOW: one window; KEY held across several verdicts, then let go.
hold() {
    local key=$1 window first expected
    rm -f "$work/runs"
    start_app "$work" "$morvelt"
    window=$(wait_window '^Form1$|^Стенд$') || fail "the window did not appear"
    expect_caption "$window" "Стенд"
    focus "$window"
    xdotool keydown "$key"
    # Return and Enter press on going down. Space presses on going up, and
    # where Qt takes the first of its repeats for a release and a press (it
    # looks ahead for the press, which may not have come yet), that is
    # Space's one run.
    if [ "$key" = space ]; then
        sleep 1
        first=$(runs)
        [ "$first" -le 1 ] || fail "$key held ($2): $first runs"
    else
        wait_runs 1 || fail "$key went down and nothing ran"
        first=1
    fi
    [ "$first" = 1 ] && close_verdict "$key held"
    for round in $(seq "$verdicts"); do
        # The held key repeats into the window: nothing runs.
        sleep 0.7
        [ "$(runs)" -eq $((first + round - 1)) ] || fail "$key held ($2): $(runs) runs after $((round - 1)) more verdicts"
        $reader press Стенд Программировать
        wait_runs $((first + round)) || fail "$key held: the screen reader's press ran nothing"
        close_verdict "$key held"
    done
    sleep 0.7
    expected=$((first + verdicts))
    [ "$(runs)" -eq "$expected" ] || fail "$key held ($2): $(runs) runs, not $expected"
    xdotool keyup "$key"
    sleep 0.5
    # Letting go of Space after its press has left the window is no click.
    [ "$(runs)" -eq "$expected" ] || fail "$key let go ($2): $(runs) runs, not $expected"
    # A fresh press runs once more.
    focus "$window"
    xdotool key "$key"
    wait_runs $((expected + 1)) || fail "$key ($2): a fresh press after the hold ran nothing"
    close_verdict "$key pressed"
    [ "$(runs)" -eq $((expected + 1)) ] || fail "$key ($2): a fresh press made $(runs) runs in all"
    stop_app
    echo "ok: $key held across $verdicts verdicts ($2): $first run of its own"
}

for key in Return KP_Enter space; do
    hold "$key" "no window manager"
done
start_window_manager
for key in Return KP_Enter space; do
    hold "$key" openbox
done

# A key let go while the question it opened blocks the window: the window
# never hears of that release, and the key still presses once the question
# has closed (answered by a screen reader's user: no key goes down).
printf '# Стенд\r\n# sleep 30\r\n' >"$work/avrdude.conf"
start_app "$work" "$morvelt"
window=$(wait_window '^Form1$|^Стенд$') || fail "the window did not appear"
expect_caption "$window" "Стенд"
for round in 1 2 3; do
    focus "$window"
    [ "$round" = 1 ] && xdotool key Return
    sleep 0.3
    xdotool key Return
    wait_window '^Confirm$' >/dev/null || fail "round $round: Return during the run asked nothing"
    $reader press Confirm No
    for _ in $(seq 50); do
        xdotool search --onlyvisible --name '^Confirm$' >/dev/null 2>&1 || break
        sleep 0.1
    done
done
stop_app
echo "ok: a release the blocked window never heard of: the key presses again"
echo "7 passed, 0 failed"
