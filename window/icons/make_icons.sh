#!/usr/bin/env bash
# Renders the icon from morvelt.svg: the PNG sizes for the icon theme, and
# the 32 × 32 pixels that the window loads at start without an image decoder.
# Needs rsvg-convert (Debian: librsvg2-bin) and python3.
set -euo pipefail
cd "$(dirname "$0")"
for size in 32 48 128 256; do
    rsvg-convert -w "$size" -h "$size" morvelt.svg -o "morvelt-$size.png"
done
rsvg-convert -w 32 -h 32 -f png morvelt.svg | python3 -c '
import struct, sys, zlib
data = sys.stdin.buffer.read()
pos, idat, width, height = 8, b"", 0, 0
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b"IHDR":
        width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        assert (depth, colour) == (8, 6), "expects 8-bit RGBA"
    elif kind == b"IDAT":
        idat += body
    pos += 12 + length
raw, stride, rows, prev = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
for y in range(height):
    kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for x in range(stride):
        a = line[x - 4] if x >= 4 else 0
        b = prev[x]
        c = prev[x - 4] if x >= 4 else 0
        if kind == 1: line[x] = (line[x] + a) & 255
        elif kind == 2: line[x] = (line[x] + b) & 255
        elif kind == 3: line[x] = (line[x] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(bytes(line))
    prev = line
pixels = b"".join(rows)
print("// The 32 x 32 window icon as RGBA bytes, rendered from morvelt.svg by")
print("// make_icons.sh. Do not edit by hand.")
print("#pragma once")
print("inline constexpr int IconSize = %d;" % width)
print("inline constexpr unsigned char IconPixels[] = {")
for i in range(0, len(pixels), 16):
    print("    " + ", ".join("0x%02x" % v for v in pixels[i:i + 16]) + ",")
print("};")
' > icon_pixels.h
