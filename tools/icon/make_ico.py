#!/usr/bin/env python3
"""Draws the kit's icon (an SVG of rect and polygon elements only, as
app/desktop/quillmoor.svg is) into a Windows .ico, and optionally a PNG, so
that the editor's icon on Windows and Linux come from one drawing.

    make_ico.py ICON.svg OUT.ico [OUT.png SIZE]
"""
import struct
import sys
import xml.etree.ElementTree as ElementTree
import zlib

SIZES = (16, 24, 32, 48, 64, 256)
SAMPLES = 4  # per side of a pixel, for smooth edges


def read_shapes(path):
    root = ElementTree.parse(path).getroot()
    view = [float(v) for v in root.get("viewBox").split()]
    shapes = []
    for element in root.iter():
        tag = element.tag.split("}")[-1]
        colour = element.get("fill")
        if tag == "rect":
            x, y = float(element.get("x")), float(element.get("y"))
            w, h = float(element.get("width")), float(element.get("height"))
            points = [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]
        elif tag == "polygon":
            numbers = [float(v) for v in element.get("points").replace(",", " ").split()]
            points = list(zip(numbers[0::2], numbers[1::2]))
        elif tag in ("svg", "title", "desc"):
            continue
        else:
            sys.exit(f"make_ico: {path}: <{tag}> is not drawn here; use rect or polygon")
        rgb = tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        shapes.append((points, rgb, (min(xs), min(ys), max(xs), max(ys))))
    return view, shapes


def inside(points, x, y):
    result = False
    j = len(points) - 1
    for i in range(len(points)):
        xi, yi = points[i]
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            result = not result
        j = i
    return result


def draw(view, shapes, size):
    """Rows of (r, g, b, a) from the top, each pixel the mean of its samples."""
    vx, vy, vw, vh = view
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = vx + (px + (sx + 0.5) / SAMPLES) * vw / size
                    y = vy + (py + (sy + 0.5) / SAMPLES) * vh / size
                    colour = None
                    for points, rgb, (left, top, right, bottom) in shapes:
                        if left <= x <= right and top <= y <= bottom and inside(points, x, y):
                            colour = rgb
                    if colour is not None:
                        total[0] += colour[0]
                        total[1] += colour[1]
                        total[2] += colour[2]
                        total[3] += 1
            n = total[3]
            if n == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((total[0] // n, total[1] // n, total[2] // n, 255 * n // (SAMPLES * SAMPLES)))
        rows.append(row)
    return rows


def png_bytes(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def dib_bytes(rows):
    """A 32-bit DIB as .ico files hold it: twice the height, rows from the
    bottom, BGRA, then the AND mask (all 0: the alpha channel decides)."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + b"\0" * (mask_row * size)


def main():
    if len(sys.argv) not in (3, 5):
        sys.exit(__doc__)
    view, shapes = read_shapes(sys.argv[1])
    images = []
    for size in SIZES:
        rows = draw(view, shapes, size)
        # The large one as PNG, as Windows keeps it; the small ones as DIBs.
        images.append((size, png_bytes(rows) if size == 256 else dib_bytes(rows)))
    offset = 6 + 16 * len(images)
    out = struct.pack("<HHH", 0, 1, len(images))
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(sys.argv[2], "wb") as file:
        file.write(out)
    if len(sys.argv) == 5:
        with open(sys.argv[3], "wb") as file:
            file.write(png_bytes(draw(view, shapes, int(sys.argv[4]))))


if __name__ == "__main__":
    main()
