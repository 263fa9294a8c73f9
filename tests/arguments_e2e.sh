#!/usr/bin/env bash
# The real morvelt started from another folder with each kind of argument:
# the caption of the window shows which launch file it reads, and a refusal
# shows on stderr with a non-zero exit, before any window; from the desktop
# menu (--ask-folder), in a message box, and the chooser follows.
set -euo pipefail
morvelt=$(realpath "$1")
version=$2
build=$3
. "$(dirname "$0")/xvfb.sh"

for bench in A B; do
    mkdir "$work/bench $bench"
    printf '# Стенд %s\n# true\n' "$bench" >"$work/bench $bench/avrdude.conf"
done
printf ':00000001FF\n' >"$work/bench A/blink.hex"
mkdir "$work/empty"
passed=0

# expect_caption_for CAPTION ARGUMENTS...: started in bench B's folder.
expect_caption_for() {
    local caption=$1 window
    shift
    start_app "$work/bench B" "$morvelt" "$@"
    window=$(wait_window "^Form1\$|^$caption\$") || fail "$*: no window"
    expect_caption "$window" "$caption"
    stop_app
    echo "ok: morvelt $* -> $caption"
    passed=$((passed + 1))
}

# expect_refusal TEXT ARGUMENTS...: a message on stderr, no window, exit 1.
expect_refusal() {
    local text=$1 status=0
    shift
    (cd "$work/bench B" && exec "$morvelt" "$@") >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq 1 ] || fail "$*: exit status $status"
    grep -qF -- "$text" "$work/err" || fail "$*: stderr is '$(cat "$work/err")'"
    echo "ok: morvelt $* refused: $(grep -F -- "$text" "$work/err")"
    passed=$((passed + 1))
}

# expect_answer TEXT ARGUMENTS...: on stdout, exit 0, without a display.
expect_answer() {
    local text=$1 status=0
    shift
    (cd "$work/bench B" && env -u DISPLAY -u WAYLAND_DISPLAY "$morvelt" "$@") >"$work/out" 2>"$work/err" ||
        status=$?
    [ "$status" -eq 0 ] || fail "$*: exit status $status, stderr '$(cat "$work/err")'"
    grep -qF -- "$text" "$work/out" || fail "$*: stdout is '$(cat "$work/out")'"
    echo "ok: morvelt $* answers '$text'"
    passed=$((passed + 1))
}

expect_caption_for "Стенд A" "$work/bench A"
expect_caption_for "Стенд A" "$work/bench A/avrdude.conf"
expect_caption_for "Стенд A" --ask-folder "$work/bench A"
expect_caption_for "Стенд B"
expect_refusal "is not a launch file" "$work/bench A/blink.hex"
expect_refusal "no such file or folder" "$work/bench C"
expect_refusal "no such file or folder" "$work/bench C/avrdude.conf"
expect_refusal "Unknown option" --no-such-option
expect_refusal "one FILE-OR-FOLDER at most" "$work/bench A" "$work/bench B"
expect_refusal "no launch file avrdude.conf in this folder" "$work/empty"

# From the menu: the refusal in a box, then the chooser; cancelling it quits.
expect_box_then_chooser() {
    local box chooser status=0
    start_app "$work/bench B" "$morvelt" --ask-folder "$@"
    box=$(wait_window '^Morvelt$') || fail "--ask-folder $*: no message box"
    xdotool windowfocus --sync "$box"
    xdotool key Return
    chooser=$(wait_window '^Папка прошивки — Morvelt$') || fail "--ask-folder $*: no chooser after the box"
    xdotool windowfocus --sync "$chooser"
    xdotool key Escape
    wait "$app_pid" || status=$?
    app_pid=
    [ "$status" -eq 0 ] || fail "--ask-folder $*: exit status $status after cancelling"
    echo "ok: morvelt --ask-folder $* -> a box, then the chooser"
    passed=$((passed + 1))
}
expect_box_then_chooser "$work/empty"
expect_box_then_chooser "$work/bench A/blink.hex"
expect_box_then_chooser "$work/bench C"
# A journal that can never be written, from the menu: said in a box, then
# Morvelt ends as from a terminal.
start_app "$work/bench B" "$morvelt" --ask-folder "--journal=$work/empty"
box=$(wait_window '^Morvelt$') || fail "--ask-folder with a folder as journal: no message box"
xdotool windowfocus --sync "$box"
xdotool key Return
status=0
wait "$app_pid" || status=$?
app_pid=
[ "$status" -eq 1 ] || fail "--ask-folder with a folder as journal: exit status $status"
echo "ok: morvelt --ask-folder --journal=FOLDER -> a box, exit 1"
passed=$((passed + 1))
expect_answer "[FILE-OR-FOLDER]" --help
expect_answer "morvelt $version" --version

# The program alone, without the window's module beside it (a broken
# installation, or a copy of a build): it still answers on a terminal, and a
# start says what is missing and what to do, with exit 1; it takes no other
# copy's module, an installed package's neither.
mkdir "$work/alone"
cp "$morvelt" "$work/alone/morvelt"
whole=$morvelt
morvelt=$work/alone/morvelt
expect_answer "morvelt $version" --version
expect_refusal "the window's part of Morvelt is missing" "$work/bench A"
grep -qF "Install Morvelt again." "$work/err" || fail "no advice in '$(cat "$work/err")'"
# Where the program cannot read its own path (no /proc), a module in the
# folder it starts in is never loaded.
cp "$(dirname "$whole")/morvelt-window.so" "$work/bench B/"
if unshare -m true 2>/dev/null; then
    status=0
    (cd "$work/bench B" && env -u DISPLAY unshare -m sh -c 'umount -l /proc && exec "$0" "$1"' "$morvelt" "$work/bench A") \
        >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq 1 ] || fail "without /proc: exit status $status, stderr '$(cat "$work/err")'"
    grep -qF "the window's part of Morvelt is missing" "$work/err" || fail "without /proc: '$(cat "$work/err")'"
    echo "ok: without /proc, no module is taken from the current folder"
    passed=$((passed + 1))
else
    echo "skipped: no mount namespace here for the start without /proc"
fi
rm "$work/bench B/morvelt-window.so"
# A module of another build beside it (the same module, its build's id
# changed): never used.
other=${build%+*}+$(printf '%s' "${build#*+}" | tr 0-9a-f a-p)
perl -pe "s/\Q$build\E/$other/g" "$(dirname "$whole")/morvelt-window.so" >"$work/alone/morvelt-window.so"
grep -qF "$other" "$work/alone/morvelt-window.so" || fail "the module's build id $build is not in it"
expect_refusal "morvelt-window.so is of another build of Morvelt ($other, not $build)" "$work/bench A"
rm "$work/alone/morvelt-window.so"
morvelt=$whole

# The journal set once for the line, in the line's settings file: a start
# with nothing on the command line keeps it; --journal goes before it; a
# target that cannot be one is refused, naming the file.
export XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/xdg" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
mkdir -p "$work/xdg/morvelt"
printf '[journal]\ntarget=%s/line.sqlite\n' "$work" >"$work/xdg/morvelt/morvelt.conf"
expect_caption_for "Стенд B"
[ -f "$work/line.sqlite" ] || fail "the line's settings did not start the journal $work/line.sqlite"
printf '[journal]\ntarget=line.sqlite\n' >"$work/xdg/morvelt/morvelt.conf"
expect_refusal "morvelt: $work/xdg/morvelt/morvelt.conf: [journal] target is a file path that does not start at /"
expect_caption_for "Стенд B" "--journal=$work/given.sqlite"
[ -f "$work/given.sqlite" ] || fail "--journal did not go before the line's settings"
unset XDG_CONFIG_HOME XDG_CONFIG_DIRS XDG_DATA_HOME XDG_STATE_HOME

# A folder on the journal's or the spool's way that everyone can write to (a
# symbolic link could be planted in it): refused before any window, nothing
# made in it.
mkdir -m 0777 "$work/open"
chmod 0777 "$work/open"
expect_refusal "everyone can write to the folder $work/open (mode 0777)" "--journal=$work/open/line/journal.sqlite"
[ -z "$(ls -A "$work/open")" ] || fail "the journal made $(ls -A "$work/open") in a folder everyone can write to"
XDG_STATE_HOME="$work/open/state" expect_refusal "the journal's spool: everyone can write to the folder $work/open" \
    "--journal=$work/spooled.sqlite"
[ -z "$(ls -A "$work/open")" ] || fail "the spool made $(ls -A "$work/open") in a folder everyone can write to"
[ ! -e "$work/spooled.sqlite" ] || fail "the journal was made although its spool was refused"

# press_once FOLDER JOURNAL CAPTION: one press in the real program, its box
# closed, and Morvelt closed again, its journal written.
press_once() {
    local window box
    start_app "$1" "$morvelt" "--journal=$2"
    window=$(wait_window "^Form1\$|^$3") || fail "$1: no window"
    xdotool windowfocus --sync "$window"
    # The first activation has read the title.
    for _ in $(seq 100); do
        [ "$(xdotool getwindowname "$window")" != Form1 ] && break
        sleep 0.1
    done
    xdotool key Return
    box=$(wait_window '^Information$|^Error$') || fail "$1: no box after the press"
    close_box "$box" "$(xdotool getwindowname "$box")"
    stop_app
}
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"

# A title over the X server's 16 MB request: the caption is cut, the journal
# keeps the title whole.
mkdir "$work/long title"
{ printf '# '; head -c $((17 * 1024 * 1024)) /dev/zero | tr '\0' A; printf '\r\n# true\r\n'; } >"$work/long title/avrdude.conf"
start_app "$work/long title" "$morvelt"
window=$(wait_window '^Form1$|^AAAA') || fail "a title of 17 MB: no window"
expect_caption "$window" "$(head -c 4096 /dev/zero | tr '\0' A)…"
kill -0 "$app_pid" 2>/dev/null || fail "a title of 17 MB ended Morvelt"
stop_app
press_once "$work/long title" "$work/long.sqlite" AAAA
length=$(sqlite3 "$work/long.sqlite" "SELECT length(title) FROM presses")
[ "$length" = $((17 * 1024 * 1024)) ] || fail "the journal keeps a title of $length characters, not the whole"
echo "ok: a title of 17 MB -> a caption of 4096 characters and an ellipsis, the whole title on record"
passed=$((passed + 1))

# A board label from a Windows-1251 launch file ("ПЛ-" and the number), on
# record as the window showed it, and found by it.
mkdir "$work/cp1251 label"
printf '# \xd1\xf2\xe5\xed\xe4\r\n# true {board:LN2:\xcf\xcb-######}\r\n' >"$work/cp1251 label/avrdude.conf"
"$morvelt" --new-series=LN2 --from=1066 --to=1999 "--journal=$work/labels.sqlite" >/dev/null ||
    fail "the series could not be made"
press_once "$work/cp1251 label" "$work/labels.sqlite" 'Стенд$'
label=$(sqlite3 "$work/labels.sqlite" "SELECT board_label FROM presses")
[ "$label" = "ПЛ-001066" ] || fail "the label on record is '$label'"
expect_answer "ПЛ-001066" --board=ПЛ-001066 "--journal=$work/labels.sqlite"
grep -qF "Готово" "$work/out" || fail "--board=ПЛ-001066 does not tell the press: '$(cat "$work/out")'"

# A series' rule for a failed press's number: set, changed, listed; a wrong
# value or place refused with what is wrong.
series_journal="--journal=$work/labels.sqlite"
expect_answer "the number of a press not «Готово» given again" --new-series=R1 --from=1 --to=9 --failed=retry "$series_journal"
expect_answer "is now spent" --series=R1 --failed=spend "$series_journal"
expect_answer "spend" --series=R1 "$series_journal"
while IFS='|' read -r text arguments; do
    # shellcheck disable=SC2086
    expect_refusal "$text" $arguments "$series_journal"
done <<'ROWS'
--failed=maybe: give retry|--new-series=R2 --from=1 --to=9 --failed=maybe
--failed needs a value|--series=R1 --failed=
--failed=Retry: give retry|--series=R1 --failed=Retry
--failed changes one series|--series --failed=retry
--failed goes with --new-series or --series=NAME|--report --failed=retry
--failed goes with --new-series or --series=NAME|--failed=spend
no series R9|--series=R9 --failed=retry
--failed is given more than once|--series=R1 --failed=retry --failed=spend
ROWS
unset XDG_DATA_HOME XDG_STATE_HOME
echo "$passed passed, 0 failed"
