#!/usr/bin/env bash
# Builds the Debian package from a finished build, checks its contents and
# metadata (lintian, desktop-file-validate, appstreamcli), unpacks it, and
# starts the unpacked program with a folder and with a launch file.
set -euo pipefail
build=$1
. "$(dirname "$0")/xvfb.sh"

(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/package/morvelt_*.deb)
echo "built $(basename "$deb")"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/morvelt ./usr/lib/x86_64-linux-gnu/morvelt/morvelt-window.so \
    ./usr/share/applications/morvelt.desktop \
    ./usr/share/metainfo/morvelt.metainfo.xml ./usr/share/man/man1/morvelt.1.gz \
    ./usr/share/doc/morvelt/copyright ./usr/share/doc/morvelt/changelog.gz \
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
grep -q 'libxlsxwriter' <<<"$depends" || fail "Depends lacks the workbook's library: '$depends'"
# libpq comes with the PostgreSQL driver, never for an SQLite journal alone.
grep -q 'libpq' <<<"$depends" && fail "Depends names libpq: '$depends'"
grep -q 'avrdude' <<<"$(dpkg-deb -f "$deb" Recommends)" || fail "avrdude is not recommended"
grep -q 'libqt6sql6-psql' <<<"$(dpkg-deb -f "$deb" Recommends)" || fail "the PostgreSQL driver is not recommended"

# Lintian: no error and no warning (an accepted one would need a commented
# override in the package).
lintian --allow-root --fail-on error,warning "$deb" || fail "lintian"
echo "lintian: no errors or warnings"

dpkg-deb -x "$deb" "$work/root"
root=$work/root
if readelf -d "$root/usr/bin/morvelt" | grep -qE 'RPATH|RUNPATH'; then
    fail "the installed binary carries a run path"
fi
desktop-file-validate "$root/usr/share/applications/morvelt.desktop"
desktop-file-validate "$root/usr/share/doc/morvelt/bench-shortcut.desktop"
# The menu entry asks for the folder, and claims no file types.
grep -qx 'Exec=morvelt --ask-folder %f' "$root/usr/share/applications/morvelt.desktop" || fail "Exec line"
grep -q '^MimeType=' "$root/usr/share/applications/morvelt.desktop" && fail "the entry claims file types"
appstreamcli validate --no-net "$root/usr/share/metainfo/morvelt.metainfo.xml"
zcat "$root/usr/share/man/man1/morvelt.1.gz" | grep -q 'FILE-OR-FOLDER' || fail "the manual page"

# Offscreen: the program comes up and stays up, given a folder with a
# launch file.
mkdir -p "$work/bench 1"
printf '# Стенд 1\n# true\n' >"$work/bench 1/avrdude.conf"
status=0
(cd / && QT_QPA_PLATFORM=offscreen timeout 3 "$root/usr/bin/morvelt" "$work/bench 1") || status=$?
[ "$status" -eq 124 ] || fail "the unpacked program ended with status $status"

# On a display, from elsewhere, given the launch file and then its folder.
for target in "$work/bench 1/avrdude.conf" "$work/bench 1"; do
    start_app / "$root/usr/bin/morvelt" "$target"
    window=$(wait_window '^Form1$|^Стенд 1$') || fail "no window for $target"
    expect_caption "$window" "Стенд 1"
    stop_app
done
echo "1 passed, 0 failed"
