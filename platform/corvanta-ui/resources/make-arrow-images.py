#!/usr/bin/env python3
# Draws the ring glyphs (white on transparent, used as template images) at 1x, 2x and 3x:
#   arrow_move      a single arrow to the right
#   arrow_exercise  two chevrons to the right
#   arrow_stand     an arrow up
# Run from this folder; writes images/<name>[@2x|@3x].png. Shapes are polygons in a 12 x 12
# point box, rasterised with 8 x 8 samples per pixel.
import struct
import zlib

SIZE = 12.0

ARROW_RIGHT = [(1.5, 5.0), (6.5, 5.0), (6.5, 2.0), (10.8, 6.0), (6.5, 10.0), (6.5, 7.0), (1.5, 7.0)]


def chevron(x):
    return [(x, 2.0), (x + 2.2, 2.0), (x + 6.0, 6.0), (x + 2.2, 10.0), (x, 10.0), (x + 3.8, 6.0)]


def rotate_up(polygon):
    # (x, y) -> (y, SIZE - x): right-pointing becomes up-pointing.
    return [(y, SIZE - x) for (x, y) in polygon]


SHAPES = {
    "arrow_move": [ARROW_RIGHT],
    "arrow_exercise": [chevron(1.0), chevron(5.4)],
    "arrow_stand": [rotate_up(ARROW_RIGHT)],
}


def inside(polygon, x, y):
    result = False
    j = len(polygon) - 1
    for i in range(len(polygon)):
        xi, yi = polygon[i]
        xj, yj = polygon[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            result = not result
        j = i
    return result


def render(polygons, scale):
    pixels = int(SIZE * scale)
    samples = 8
    rows = []
    for py in range(pixels):
        row = bytearray([0])
        for px in range(pixels):
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) / scale
                    y = (py + (sy + 0.5) / samples) / scale
                    if any(inside(p, x, y) for p in polygons):
                        hits += 1
            alpha = round(255 * hits / (samples * samples))
            row += bytes([255, 255, 255, alpha])
        rows.append(bytes(row))
    return pixels, b"".join(rows)


def png(width, data):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, width, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(data, 9)) + chunk(b"IEND", b"")


for name, polygons in SHAPES.items():
    for scale, suffix in ((1, ""), (2, "@2x"), (3, "@3x")):
        width, data = render(polygons, scale)
        with open("images/%s%s.png" % (name, suffix), "wb") as out:
            out.write(png(width, data))
