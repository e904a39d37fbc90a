#!/usr/bin/env python3
"""Reads an X window dump of the screen and checks what the editor shows.

  check_screen.py lit SHOT                    exit 0 when some pixel is not black
  check_screen.py tile SHOT SHEET X Y TILE    exit 0 when the 32 x 32 square at
      (X, Y) shows tile TILE of the 8-bit BMP SHEET, keyed on pure red over
      palette index 255, as the editor draws a map cell
"""
import struct
import sys


def read_xwd(path):
    data = open(path, 'rb').read()
    fields = struct.unpack('>25I', data[:100])
    header_size, version, pixmap_format = fields[0], fields[1], fields[2]
    width, height, byte_order = fields[4], fields[5], fields[7]
    bits_per_pixel, bytes_per_line, masks, color_count = fields[11], fields[12], fields[14:17], fields[19]
    if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise ValueError('%s: not a true-colour window dump' % path)
    start = header_size + color_count * 12
    size = bits_per_pixel // 8
    order = 'little' if byte_order == 0 else 'big'
    shifts = [(m & -m).bit_length() - 1 for m in masks]

    def pixel(x, y):
        at = start + y * bytes_per_line + x * size
        value = int.from_bytes(data[at:at + size], order)
        return tuple((value & m) >> s for m, s in zip(masks, shifts))

    return width, height, pixel


def read_bmp8(path):
    data = open(path, 'rb').read()
    offset, = struct.unpack_from('<I', data, 10)
    header_size, width, height, _, bits = struct.unpack_from('<IiiHH', data, 14)
    if bits != 8 or height <= 0:
        raise ValueError('%s: not a bottom-up 8-bit BMP' % path)
    table = 14 + header_size
    palette = [(data[table + 4 * i + 2], data[table + 4 * i + 1], data[table + 4 * i]) for i in range(256)]
    row = (width + 3) & ~3

    def index(x, y):
        return data[offset + (height - 1 - y) * row + x]

    return palette, index


def nearest(palette, color):
    distances = [sum((a - b) ** 2 for a, b in zip(entry, color)) for entry in palette]
    return distances.index(min(distances))


def check_lit(shot):
    width, height, pixel = read_xwd(shot)
    return any(pixel(x, y) != (0, 0, 0) for y in range(0, height, 8) for x in range(0, width, 8))


def check_tile(shot, sheet, left, top, tile):
    _, _, pixel = read_xwd(shot)
    palette, index = read_bmp8(sheet)
    key = nearest(palette, (255, 0, 0))
    wrong = []
    for y in range(32):
        for x in range(32):
            source = nearest(palette, palette[index(32 * (tile % 20) + x, 32 * (tile // 20) + y)])
            want = palette[255] if source == key else palette[source]
            got = pixel(left + x, top + y)
            if got != want:
                wrong.append((left + x, top + y, got, want))
    if wrong:
        x, y, got, want = wrong[0]
        print('%d of 1024 pixels differ; first at (%d, %d): %s, not %s' % (len(wrong), x, y, got, want))
    return not wrong


def main(argv):
    if len(argv) == 3 and argv[1] == 'lit':
        return 0 if check_lit(argv[2]) else 1
    if len(argv) == 7 and argv[1] == 'tile':
        return 0 if check_tile(argv[2], argv[3], int(argv[4]), int(argv[5]), int(argv[6])) else 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
