#!/bin/sh
# Writes the rows of tests/fixtures/windows-1251.txt: each upper byte of
# Windows-1251 and the character that iconv (glibc) decodes it to, as
#   BYTE-IN-HEX CODE-POINT-IN-HEX
# A byte that iconv has no character for is written as "-", for the test to
# check on its own.
#   tests/windows/windows_1251_rows.sh > tests/fixtures/windows-1251.txt
set -eu
byte=128
while [ "$byte" -le 255 ]; do
    hex=$(printf '%02X' "$byte")
    point=$(printf "\\$(printf '%03o' "$byte")" | { iconv -f CP1251 -t UTF-32BE 2>/dev/null || :; } |
        od -An -tx1 | tr -d ' \n')
    if [ -n "$point" ]; then
        printf '%s %04X\n' "$hex" "0x$point"
    else
        printf '%s -\n' "$hex"
    fi
    byte=$((byte + 1))
done
