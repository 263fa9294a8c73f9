# Shared by the shell tests: an Xvfb display of their own, and a wait for a
# window. Source it; it stops Xvfb when the test's shell exits.
xvfb_dir=$(mktemp -d)
exec 3<>"$xvfb_dir/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$xvfb_dir/log" 2>&1 &
xvfb_pid=$!
# Waits for Xvfb to be gone, so that the next test's server cannot lose its
# socket to this one's clean-up.
trap 'cleanup 2>/dev/null || true; kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -rf "$xvfb_dir"' EXIT
for _ in $(seq 100); do
    [ -s "$xvfb_dir/display" ] && break
    sleep 0.1
done
export DISPLAY=":$(head -n1 "$xvfb_dir/display")"
unset QT_QPA_PLATFORM

fail() { echo "FAIL: $*" >&2; exit 1; }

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
