# Shared by the shell tests. Source it after `set -euo pipefail`. It gives
#   work                        a scratch folder of the test's own (and in
#                               it XDG_RUNTIME_DIR)
#   start_app FOLDER COMMAND..  starts COMMAND in FOLDER in the background,
#                               its process id in app_pid
#   stop_app                    ends it and waits for it
#   wait_window, expect_caption, close_box, fail
#   start_window_manager        openbox
#   frame_of, expect_centred    where the window manager put a window
#   start_accessibility_bus     AT-SPI, read through $reader
# on an Xvfb display of the test's own. When the test's shell exits, the
# program is stopped, extra_cleanup (if the test defines it) runs, Xvfb is
# stopped and the scratch folder removed.
work=$(mktemp -d)
app_pid=
xvfb_dir=$(mktemp -d)
exec 3<>"$xvfb_dir/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >"$xvfb_dir/log" 2>&1 &
xvfb_pid=$!
wm_pid=
bus_pid=
finish() {
    [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
    [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
    declare -F extra_cleanup >/dev/null && extra_cleanup
    # Xvfb is waited for, so that the next test's server cannot lose its
    # socket to this one's clean-up.
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    rm -rf "$xvfb_dir" "$work"
}
trap 'finish || true' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Xvfb compiles its keymap at start, which takes a while on a busy machine.
for _ in $(seq 600); do
    [ -s "$xvfb_dir/display" ] && break
    sleep 0.1
done
[ -s "$xvfb_dir/display" ] || fail "Xvfb did not start: $(cat "$xvfb_dir/log")"
export DISPLAY=":$(head -n1 "$xvfb_dir/display")"
unset QT_QPA_PLATFORM
# A runtime folder of the test's own: the bench numbers a Morvelt claims
# there are no other test's.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

start_app() {
    local folder=$1
    shift
    (cd "$folder" && exec "$@") &
    app_pid=$!
}

stop_app() {
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
}

# Waits up to 30 s for a visible window whose name matches $1; prints its id.
wait_window() {
    local id
    for _ in $(seq 300); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) || true
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

# close_box ID CAPTION: presses Return in the box and waits up to 5 s for no
# box of that caption to show.
close_box() {
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"
    xdotool key Return
    for _ in $(seq 50); do
        xdotool search --onlyvisible --name "^$2\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
}

# Focuses the window (there is no window manager) and waits up to 10 s for
# its caption to become $2.
expect_caption() {
    xdotool windowfocus --sync "$1"
    for _ in $(seq 100); do
        [ "$(xdotool getwindowname "$1")" = "$2" ] && return 0
        sleep 0.1
    done
    fail "caption is '$(xdotool getwindowname "$1")', not '$2'"
}

# start_window_manager: openbox, ready for windows (one mapped while it
# starts up may never be shown).
start_window_manager() {
    command -v openbox >/dev/null || fail "openbox is not installed"
    openbox --sm-disable --startup "touch $xvfb_dir/wm-ready" >/dev/null 2>&1 &
    wm_pid=$!
    for _ in $(seq 300); do
        [ -e "$xvfb_dir/wm-ready" ] && return 0
        sleep 0.1
    done
    fail "openbox did not start"
}

# frame_of ID: the window's frame, as the window manager drew it: "x y w h".
frame_of() {
    local X Y WIDTH HEIGHT left right top bottom extents
    # The inside, where it really is (xdotool's position counts the frame in).
    eval "$(xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {print "X=" $4}
        /Absolute upper-left Y/ {print "Y=" $4} /^ *Width:/ {print "WIDTH=" $2} /^ *Height:/ {print "HEIGHT=" $2}')"
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ',')
    [ -n "$extents" ] || return 1
    read -r left right top bottom <<<"$extents"
    echo "$((X - left)) $((Y - top)) $((WIDTH + left + right)) $((HEIGHT + top + bottom))"
}

# expect_centred CAPTION [X Y]: a box of that caption, its frame wholly on
# the screen and its centre at X, Y (else at the screen's), give or take
# the pixels that halving leaves. Prints the box's id.
expect_centred() {
    local box frame x y w h dx dy screen_w screen_h cx cy
    read -r screen_w screen_h < <(xdotool getdisplaygeometry)
    cx=${2:-$((screen_w / 2))}
    cy=${3:-$((screen_h / 2))}
    box=$(wait_window "^$1\$") || fail "no '$1' box"
    for _ in $(seq 50); do
        frame=$(frame_of "$box") && read -r x y w h <<<"$frame" &&
            dx=$((x + w / 2 - cx)) && dy=$((y + h / 2 - cy)) &&
            [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$screen_w" ] && [ $((y + h)) -le "$screen_h" ] &&
            [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ] && { echo "$box"; return 0; }
        sleep 0.05
    done
    fail "'$1' stands at '${frame:-unframed}' (x y w h), not centred on $cx, $cy of the ${screen_w}x${screen_h} screen"
}

# start_accessibility_bus: the AT-SPI bus on the session bus, with Qt on it;
# the test must run inside a session bus of its own (dbus-run-session).
# `reader` then asks what a screen reader is told (tests/screen_reader.py).
start_accessibility_bus() {
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus"
    /usr/libexec/at-spi-bus-launcher --launch-immediately &
    bus_pid=$!
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    reader="/usr/bin/python3 $(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/screen_reader.py"
}
