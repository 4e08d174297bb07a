#!/usr/bin/python3
"""Writes small bilevel TIFF files for the cluster checks.

make_tiffs.py DIR COUNT [PREFIX] writes COUNT files into DIR and prints one
line per file: its page count, a tab, its name. Every fifth file has two
pages; the first names hold a leading dash, quotes, a tab, a backslash and
non-ASCII letters, so that no name is ever evaluated by a shell.
"""

import os
import struct
import sys

WIDTH = 64
HEIGHT = 32

ODD_NAMES = ["-dash %s.tif", "it's \"quoted\" %s.tif", "tab\there %s.tif", "back\\slash %s.tif",
             "größe %s.TIF", "$(echo no) %s.tiff"]


def page_bytes(seed):
    """One uncompressed 1-bit page: stripes that differ per seed."""
    row_bytes = WIDTH // 8
    rows = []
    for y in range(HEIGHT):
        rows.append(bytes(((seed + y + x) % 3 == 0) * 0xFF for x in range(row_bytes)))
    return b"".join(rows)


def tiff_bytes(seed, pages):
    """A little-endian TIFF of pages bilevel pages."""
    out = bytearray(b"II*\x00\x00\x00\x00\x00")
    ifd_link = 4  # where the offset of the next directory goes
    for page in range(pages):
        data = page_bytes(seed + page)
        data_offset = len(out)
        out += data
        res_offset = len(out)
        out += struct.pack("<IIII", 200, 1, 200, 1)
        if len(out) % 2:
            out += b"\x00"
        entries = [
            (256, 3, 1, WIDTH), (257, 3, 1, HEIGHT), (258, 3, 1, 1), (259, 3, 1, 1),
            (262, 3, 1, 0), (273, 4, 1, data_offset), (277, 3, 1, 1), (278, 3, 1, HEIGHT),
            (279, 4, 1, len(data)), (282, 5, 1, res_offset), (283, 5, 1, res_offset + 8),
            (296, 3, 1, 2),
        ]
        ifd_offset = len(out)
        struct.pack_into("<I", out, ifd_link, ifd_offset)
        out += struct.pack("<H", len(entries))
        for tag, kind, count, value in entries:
            if kind == 3:
                out += struct.pack("<HHIHH", tag, kind, count, value, 0)
            else:
                out += struct.pack("<HHII", tag, kind, count, value)
        ifd_link = len(out)
        out += b"\x00\x00\x00\x00"
    return bytes(out)


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    prefix = sys.argv[3] if len(sys.argv) > 3 else "scan"
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        number = "%03d" % i
        name = ODD_NAMES[i] % number if i < len(ODD_NAMES) else "%s %s.tif" % (prefix, number)
        pages = 2 if i % 5 == 0 else 1
        with open(os.path.join(folder, name), "wb") as f:
            f.write(tiff_bytes(i, pages))
        sys.stdout.write("%d\t%s\n" % (pages, name))


if __name__ == "__main__":
    main()
