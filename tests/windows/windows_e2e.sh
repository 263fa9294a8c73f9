#!/usr/bin/env bash
# Morvelt for Windows end to end, under wine on Xvfb: the installer run
# silently (/S) into a fresh wine prefix, the installed program started in a
# folder whose launch file runs a console child of ours that replays what a
# real avrdude printed (its text and exit code), a press, the verdict, and
# the journal read back with `morvelt.exe --report --csv`.
#   windows_e2e.sh SETUP.exe TEST-CHILD.exe [SCREENSHOT-FOLDER]
set -euo pipefail
setup=$(realpath "$1")
test_child=$(realpath "$2")
shots=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
user=$(id -un)
fixtures="$here/../fixtures"
. "$here/../xvfb.sh"

export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# The PC's own code page is not Russian: a Windows-1251 launch file reads
# the same all the same.
wine=/usr/lib/wine/wine64
"$wine" wineboot --init </dev/null >/dev/null 2>&1
wineserver -p0 2>/dev/null || true
extra_cleanup() { wineserver -k 2>/dev/null || true; }
windows_path() { echo "Z:${1//\//\\}"; }
shot() { [ -z "$shots" ] || import -window root "$shots/$1.png"; }

# Installed for this user alone, without administrator rights.
"$wine" "$(windows_path "$setup")" /S </dev/null >/dev/null 2>&1
installed="$WINEPREFIX/drive_c/users/$user/AppData/Local/Programs/Morvelt"
[ -f "$installed/morvelt.exe" ] || fail "the installer put no morvelt.exe in $installed"
[ -f "$installed/examples/usbasp-atmega8/avrdude.conf" ] || fail "the ready example is not installed"
[ -f "$WINEPREFIX/drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Morvelt.lnk" ] ||
    fail "no Start-menu entry for the user"
"$wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvelt' /v UninstallString \
    </dev/null 2>/dev/null | grep -q 'uninstall.exe' || fail "no uninstaller registered for the user"
morvelt='C:\users\'"$user"'\AppData\Local\Programs\Morvelt\morvelt.exe'
echo "ok: installed silently"

# --version answers on a pipe, as it is printed.
version=$("$wine" "$morvelt" --version </dev/null 2>/dev/null)
[[ "$version" == "morvelt "* ]] || fail "--version printed '$version'"
echo "ok: $version"

# press FIXTURE TITLE BOX: one press on a replay of FIXTURE (avrdude's own
# output and exit status); expects a box captioned BOX and closes it.
press() {
    local fixture=$1 title=$2 caption=$3 folder window box
    folder="$work/bench-$(basename "$fixture")"
    mkdir -p "$folder"
    # The title in Windows-1251, as a launch file written on Windows has it.
    { printf '# '; printf '%s' "$title" | iconv -f UTF-8 -t CP1251; printf '\r\n'
      printf '# "%s" replay "%s" %s\r\n' "$(windows_path "$test_child")" "$(windows_path "$fixture.txt")" \
          "$(cat "$fixture.rc")"; } >"$folder/avrdude.conf"
    start_app "$work" "$wine" "$morvelt" --journal "$(windows_path "$folder")"
    window=$(wait_window "^$title\$") || fail "no window titled '$title'"
    shot window
    xdotool windowfocus --sync "$window"
    xdotool key space
    box=$(wait_window "^$caption\$") || fail "no '$caption' box after a press"
    sleep 0.5
    shot "verdict-$(basename "$fixture")"
    close_box "$box" "$caption"
    xdotool windowfocus --sync "$window"
    xdotool key alt+F4
    for _ in $(seq 100); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$app_pid" 2>/dev/null && fail "Morvelt did not close"
    wait "$app_pid" || true
    app_pid=
    echo "ok: $(basename "$fixture") -> $caption"
}

press "$fixtures/avrdude-7.1/05-target-not-answering" "Прошивка ATmega8" "Error"
press "$fixtures/avrdude-7.1/01-success" "Прошивка ATmega8" "Information"

# A run that goes on: a second press asks «Прервать программирование?» with
# No focused (Return lets the run go on); then the end of the session (a
# log-off) stops the run, and the press is on record as aborted.
folder="$work/bench-forever"
mkdir -p "$folder"
printf '# Forever\r\n# "%s" grandchild "%s"\r\n' "$(windows_path "$test_child")" "$(windows_path "$work/grandchild.pid")" \
    >"$folder/avrdude.conf"
start_app "$work" "$wine" "$morvelt" --journal "$(windows_path "$folder")"
window=$(wait_window "^Forever\$") || fail "no window titled 'Forever'"
xdotool windowfocus --sync "$window"
xdotool key space
for _ in $(seq 100); do [ -s "$work/grandchild.pid" ] && break; sleep 0.1; done
[ -s "$work/grandchild.pid" ] || fail "the run's child did not start its own"
xdotool windowfocus --sync "$window"
xdotool key space
question=$(wait_window "^Confirm\$") || fail "no question after a second press"
sleep 0.5
shot question
xdotool windowfocus --sync "$question"
xdotool key Return
sleep 1
xdotool search --onlyvisible --name "^(Error|Information)\$" >/dev/null 2>&1 && fail "Return on the question stopped the run"
kill -0 "$app_pid" 2>/dev/null || fail "Morvelt ended on Return to the question"
"$wine" wineboot --end-session </dev/null >/dev/null 2>&1 || true
for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "Morvelt outlived the end of the session"
app_pid=
echo "ok: No focused in the question; the end of the session stopped the run"
# The next start with the same journal writes what waits in the spool.
"$wine" wineboot --init </dev/null >/dev/null 2>&1 || true
start_app "$work" "$wine" "$morvelt" --journal "$(windows_path "$work/bench-01-success")"
window=$(wait_window "^Прошивка ATmega8\$") || fail "no window after the session's end"
sleep 2
xdotool windowfocus --sync "$window"
xdotool key alt+F4
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid" || true
app_pid=

# The journal, read back in CSV: each record ends in CR LF, and the
# outcomes are the verdicts.
"$wine" "$morvelt" --report --csv </dev/null >"$work/report.csv" 2>"$work/report.err" ||
    fail "--report --csv failed: $(cat "$work/report.err")"
head -c 2000 "$work/report.csv"; echo; cat "$work/report.err"
grep -q 'Программируемый контроллер не обнаружен.' "$work/report.csv" || fail "the report has no 'not found' verdict"
grep -q 'Готово' "$work/report.csv" || fail "the report has no 'Готово'"
grep -q '^[^,]*,.*,Forever,.*,aborted,' "$work/report.csv" || fail "the run stopped by the session's end is not on record as aborted"
lines=$(grep -c $'\r$' "$work/report.csv" || true)
[ "$lines" -eq "$(wc -l <"$work/report.csv")" ] || fail "a CSV record does not end in CR LF"
echo "ok: the journal says what the boxes said"

# The same journal as a workbook (libxlsxwriter and zlib, built for
# Windows), read back as a spreadsheet reads it.
"$wine" "$morvelt" --xlsx "$(windows_path "$work/presses.xlsx")" </dev/null >"$work/xlsx.out" 2>&1 ||
    fail "--xlsx failed: $(cat "$work/xlsx.out")"
/usr/bin/python3 "$here/../read_workbook.py" "$work/presses.xlsx" >"$work/workbook.json" ||
    fail "the workbook does not open"
grep -q 'Программируемый контроллер не обнаружен.' "$work/workbook.json" || fail "the workbook has no 'not found' verdict"
grep -q 'Готово' "$work/workbook.json" || fail "the workbook has no 'Готово'"
echo "ok: the workbook says it too"
echo "passed"
