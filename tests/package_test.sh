#!/usr/bin/env bash
# Builds the Debian package from a finished build, unpacks it, checks its
# contents, and starts the unpacked program through morvelt-open.
set -euo pipefail
build=$1
work=$(mktemp -d)
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    rm -rf "$work"
}
. "$(dirname "$0")/xvfb.sh"

(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/package/morvelt_*.deb)
echo "built $(basename "$deb")"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/morvelt ./usr/bin/morvelt-open ./usr/share/applications/morvelt.desktop \
    ./usr/share/icons/hicolor/scalable/apps/morvelt.svg \
    ./usr/share/icons/hicolor/32x32/apps/morvelt.png ./usr/share/icons/hicolor/48x48/apps/morvelt.png \
    ./usr/share/icons/hicolor/128x128/apps/morvelt.png ./usr/share/icons/hicolor/256x256/apps/morvelt.png \
    ./usr/share/doc/morvelt/bench-shortcut.desktop \
    ./usr/share/doc/morvelt/examples/usbasp-atmega8/avrdude.conf \
    ./usr/share/doc/morvelt/examples/usbasp-atmega8/blink.hex; do
    grep -qx "$path" <<<"$contents" || fail "the package lacks $path"
done
grep -q '/build' <<<"$contents" && fail "build files in the package"

depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libqt6widgets6' <<<"$depends" || fail "Depends is '$depends'"
grep -q 'avrdude' <<<"$(dpkg-deb -f "$deb" Recommends)" || fail "avrdude is not recommended"

dpkg-deb -x "$deb" "$work/root"
root=$work/root
if readelf -d "$root/usr/bin/morvelt" | grep -qE 'RPATH|RUNPATH'; then
    fail "the installed binary carries a run path"
fi
desktop-file-validate "$root/usr/share/applications/morvelt.desktop"
desktop-file-validate "$root/usr/share/doc/morvelt/bench-shortcut.desktop"

# Offscreen: the program comes up and stays up in a folder with a launch file.
mkdir -p "$work/bench 1"
printf '# Стенд 1\n# true\n' >"$work/bench 1/avrdude.conf"
status=0
(cd "$work/bench 1" && QT_QPA_PLATFORM=offscreen timeout 3 "$root/usr/bin/morvelt") || status=$?
[ "$status" -eq 124 ] || fail "the unpacked program ended with status $status"

# On a display, through morvelt-open with the launch file, from elsewhere.
(cd / && exec "$root/usr/bin/morvelt-open" "$work/bench 1/avrdude.conf") &
app_pid=$!
window=$(wait_window '^Form1$|^Стенд 1$') || fail "no window from morvelt-open"
expect_caption "$window" "Стенд 1"
kill "$app_pid"
app_pid=

# And with the folder.
(cd / && exec "$root/usr/bin/morvelt-open" "$work/bench 1") &
app_pid=$!
window=$(wait_window '^Form1$|^Стенд 1$') || fail "no window from morvelt-open with a folder"
expect_caption "$window" "Стенд 1"
echo "1 passed, 0 failed"
