#!/usr/bin/env bash
# The real morvelt with a journal that cannot be written (a PostgreSQL server
# that is not there), under openbox on Xvfb: the press flashes and judges as
# ever, the status bar says how many records wait and the day's count (as a
# screen reader is told it), and closing says so too; the records stay in the
# spool.
#   journal_e2e.sh MORVELT
set -euo pipefail
if [ -z "${MORVELT_E2E_BUS:-}" ]; then
    exec dbus-run-session -- env MORVELT_E2E_BUS=1 bash "$0" "$@" 2> >(grep -v 'fd limit' >&2)
fi
morvelt=$(realpath "$1")
. "$(dirname "$0")/xvfb.sh"
start_window_manager
start_accessibility_bus
export XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/data"

printf '# Стенд\r\n# true\r\n' >"$work/avrdude.conf"
(cd "$work" && exec "$morvelt" "--journal=postgresql://bench@/line?host=$work/nowhere") 2>"$work/err" &
app_pid=$!
window=$(wait_window '^Form1$|^Стенд$') || fail "the window did not appear"
expect_caption "$window" "Стенд"
# The journal is on, and its server does not answer; none pressed today.
for _ in $(seq 50); do
    [ "$($reader status)" = "Журнал: нет связи — Готово: 0 · Ошибок: 0" ] && break
    sleep 0.1
done
[ "$($reader status)" = "Журнал: нет связи — Готово: 0 · Ошибок: 0" ] || fail "status at start: $($reader status)"

for press in 1 2; do
    xdotool windowactivate --sync "$window"
    xdotool key Return
    box=$(wait_window '^Information$') || fail "press $press: no verdict"
    [ "$($reader dialogs)" = "Information: Готово" ] || fail "press $press: $($reader dialogs)"
    close_box "$box" Information
    line="Журнал: нет связи, не записано $press — Готово: $press · Ошибок: 0"
    for _ in $(seq 50); do
        [ "$($reader status)" = "$line" ] && break
        sleep 0.1
    done
    [ "$($reader status)" = "$line" ] || fail "press $press: status '$($reader status)'"
done
echo "ok: two presses judged as ever; the status bar says 2 records wait, and 2 good presses today"

xdotool windowactivate --sync "$window"
xdotool key alt+F4
box=$(wait_window '^Morvelt$') || fail "closing said nothing of the records"
said=$($reader dialogs)
grep -qF 'Morvelt: Записей, ещё не записанных в журнал postgresql://bench@/line' <<<"$said" &&
    grep -qF ': 2. Они сохранены' <<<"$said" || fail "on closing: $said"
xdotool windowactivate --sync "$box"
xdotool key Return
status=0
wait "$app_pid" || status=$?
app_pid=
[ "$status" -eq 0 ] || fail "exit status $status"
grep -qF ': 2. Они сохранены' "$work/err" || fail "stderr: $(cat "$work/err")"
spooled=$(sqlite3 "$work"/state/morvelt/spool/*.sqlite 'SELECT count(*) FROM spool')
[ "$spooled" = 2 ] || fail "the spool holds $spooled records"
echo "ok: closing says 2 records wait; the spool keeps them"
echo "2 passed, 0 failed"
