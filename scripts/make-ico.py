#!/usr/bin/env python3
"""Packs PNG images into one Windows icon file (PNG-compressed entries, as
Windows Vista and later read them): make-ico.py OUT.ico IN.png...

Made once for resources/win/rescue-client.ico from the hicolor PNGs:
  scripts/make-ico.py resources/win/rescue-client.ico \\
    resources/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/rescue-client.png
"""
import struct
import sys


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise SystemExit("not a PNG image")
    return struct.unpack(">II", data[16:24])


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    images = [open(path, "rb").read() for path in argv[2:]]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, blobs = b"", b""
    for data in images:
        width, height = png_size(data)
        if width > 256 or height > 256:
            raise SystemExit("an icon image is at most 256x256")
        # 256 is written as 0 in the one-byte fields.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    with open(argv[1], "wb") as out:
        out.write(header + entries + blobs)


if __name__ == "__main__":
    main(sys.argv)
