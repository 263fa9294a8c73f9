#!/usr/bin/env bash
# Two benches on one PC: two real morvelt windows under a real window
# manager (openbox on Xvfb). The second opens beside the first, not over
# it; while both are open, each one's boxes stand over its own window; with
# one left, its boxes stand in the middle of the screen again.
set -euo pipefail
morvelt=$(realpath "$1")
. "$(dirname "$0")/xvfb.sh"
start_window_manager
second_pid=
extra_cleanup() { [ -n "$second_pid" ] && kill -KILL "$second_pid" 2>/dev/null; }

# start_bench NAME: a bench in a folder of its own, whose launch file
# succeeds at once; its process id in bench_pid.
start_bench() {
    mkdir "$work/$1"
    printf '# %s\r\n# true\r\n' "$1" >"$work/$1/avrdude.conf"
    (cd "$work/$1" && exec "$morvelt") &
    bench_pid=$!
}

# bench_window NAME: waits until the bench's window is framed and has its
# caption; prints its id.
bench_window() {
    local window
    window=$(wait_window "^Form1\$|^$1\$") || fail "$1: no window"
    for _ in $(seq 100); do
        frame_of "$window" >/dev/null && break
        sleep 0.1
    done
    frame_of "$window" >/dev/null || fail "$1: the window manager does not frame the window"
    expect_caption "$window" "$1"
    echo "$window"
}

# press_over WINDOW [X Y]: a press in the window; its «Готово» stands
# centred on X, Y (else on the screen).
press_over() {
    local box
    xdotool windowactivate --sync "$1"
    xdotool key Return
    box=$(expect_centred Information "${@:2}")
    close_box "$box" Information
}

# centre_of ID: the centre of the window's frame, "x y".
centre_of() {
    local x y w h
    read -r x y w h < <(frame_of "$1")
    echo "$((x + w / 2)) $((y + h / 2))"
}

start_bench "Стенд 1"
app_pid=$bench_pid
first=$(bench_window "Стенд 1")
start_bench "Стенд 2"
second_pid=$bench_pid
second=$(bench_window "Стенд 2")

read -r x1 y1 w1 h1 < <(frame_of "$first")
read -r x2 y2 w2 h2 < <(frame_of "$second")
read -r screen_w screen_h < <(xdotool getdisplaygeometry)
[ "$x1" = 732 ] && [ "$y1" = 241 ] || fail "the first bench stands at $x1, $y1, not at 732, 241"
[ "$x2" -ge 0 ] && [ "$y2" -ge 0 ] && [ $((x2 + w2)) -le "$screen_w" ] && [ $((y2 + h2)) -le "$screen_h" ] ||
    fail "the second bench stands at $x2 $y2 $w2 $h2 (x y w h), not on the ${screen_w}x${screen_h} screen"
[ $((x2 >= x1 + w1 || x1 >= x2 + w2 || y2 >= y1 + h1 || y1 >= y2 + h2)) = 1 ] ||
    fail "the second bench ($x2 $y2 $w2 $h2) covers the first ($x1 $y1 $w1 $h1)"
echo "ok: the second bench opens beside the first"

read -r cx cy < <(centre_of "$second")
press_over "$second" "$cx" "$cy"
read -r cx cy < <(centre_of "$first")
press_over "$first" "$cx" "$cy"
echo "ok: with two benches open, each box stands over its own window"

kill "$second_pid"
wait "$second_pid" 2>/dev/null || true
second_pid=
press_over "$first"
echo "ok: with one bench left, its box stands in the middle of the screen"
echo "3 passed, 0 failed"
