#!/usr/bin/env python3
"""Draws the program's icon (a quill-blue square with a white "W") at 16, 20, 24, 32, 48 and 256
pixels (the sizes Windows asks for in the notification area and the balloon at 100 to 200 %)
and writes it as resources/WrenquillUrl.ico with PNG-compressed images. Run once; the result is
committed."""
import struct
import sys
import zlib


def png(size):
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            u, v = x / size, y / size
            inside = 0.06 < u < 0.94 and 0.06 < v < 0.94
            # A "W": four strokes between five points along the icon's width.
            stroke = False
            if 0.22 < v < 0.78:
                t = (v - 0.22) / 0.56
                for x0, x1 in ((0.18, 0.34), (0.50, 0.34), (0.50, 0.66), (0.82, 0.66)):
                    if abs(u - (x0 + (x1 - x0) * t)) < 0.06:
                        stroke = True
            if stroke and inside:
                row += bytes([255, 255, 255, 255])
            elif inside:
                row += bytes([40, 90, 160, 255])
            else:
                row += bytes([0, 0, 0, 0])
        rows.append(bytes(row))
    raw = zlib.compress(b"".join(rows), 9)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", raw) + chunk(b"IEND", b"")


def main(path):
    sizes = [16, 20, 24, 32, 48, 256]
    images = [png(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        dim = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/WrenquillUrl.ico")
