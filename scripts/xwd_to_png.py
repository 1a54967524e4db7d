#!/usr/bin/env python3
"""Converts a window dump written by `xwd` (TrueColor, 24 or 32 bits per pixel) to a PNG file.

Usage: xwd_to_png.py DUMP.xwd PICTURE.png
"""
import struct
import sys
import zlib

HEADER_FIELDS = 25  # 32-bit big-endian fields before the window name


def channel_shift(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift


def picture(dump):
    """The width, the height and the rows of RGB bytes."""
    fields = struct.unpack(">%dI" % HEADER_FIELDS, dump[: HEADER_FIELDS * 4])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask, colors = fields[14], fields[15], fields[16], fields[19]
    if bits_per_pixel not in (24, 32):
        raise SystemExit("xwd_to_png: %d bits per pixel is not supported" % bits_per_pixel)
    step = bits_per_pixel // 8
    # Each channel is one whole byte of the pixel; its place depends on the dump's byte order.
    def byte_of(mask):
        index = channel_shift(mask) // 8
        return index if byte_order == 0 else step - 1 - index

    red, green, blue = byte_of(red_mask), byte_of(green_mask), byte_of(blue_mask)
    start = header_size + colors * 12
    rows = []
    for y in range(height):
        line = dump[start + y * bytes_per_line : start + y * bytes_per_line + width * step]
        row = bytearray(width * 3)
        row[0::3] = line[red::step]
        row[1::3] = line[green::step]
        row[2::3] = line[blue::step]
        rows.append(bytes(row))
    return width, height, rows


def png(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    with open(sys.argv[1], "rb") as source:
        dump = source.read()
    width, height, rows = picture(dump)
    if not rows:
        raise SystemExit("xwd_to_png: the dump holds no picture")
    with open(sys.argv[2], "wb") as target:
        target.write(png(width, height, rows))


if __name__ == "__main__":
    main()
