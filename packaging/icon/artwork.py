"""The launcher's icon, drawn from geometry: one artwork for every platform.

A dark rounded square with a blue ring, a tail that makes it a "Q", and a white
play triangle in the middle, on a unit square. `render` rasterises it at any
size (the Windows .ico and the Linux theme icons come from it), `svg` writes
the same shapes as a scalable image, and `png_image` encodes rendered rows.
No image file is checked in.
"""

import math
import struct
import zlib

SUPERSAMPLE = 4

BACKGROUND = (0x1E, 0x1E, 0x24)
BLUE = (0x21, 0x96, 0xF3)
WHITE = (0xFF, 0xFF, 0xFF)


def inside_rounded_square(x, y, radius):
    # Unit square [0, 1] with corners of the given radius.
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_triangle(x, y, points):
    (x1, y1), (x2, y2), (x3, y3) = points
    d1 = (x - x2) * (y1 - y2) - (x1 - x2) * (y - y2)
    d2 = (x - x3) * (y2 - y3) - (x2 - x3) * (y - y3)
    d3 = (x - x1) * (y3 - y1) - (x3 - x1) * (y - y1)
    negative = d1 < 0 or d2 < 0 or d3 < 0
    positive = d1 > 0 or d2 > 0 or d3 > 0
    return not (negative and positive)


def colour_at(x, y):
    """The colour (r, g, b) at a point of the unit square, or None outside."""
    if not inside_rounded_square(x, y, 0.2):
        return None
    distance = math.hypot(x - 0.47, y - 0.47)
    if 0.25 <= distance <= 0.36:
        return BLUE
    # The tail of the Q: a thick stroke towards the lower right corner.
    tx, ty = x - 0.62, y - 0.62
    along = (tx + ty) / math.sqrt(2)
    across = abs(tx - ty) / math.sqrt(2)
    if 0.0 <= along <= 0.24 and across <= 0.06:
        return BLUE
    if inside_triangle(x, y, ((0.39, 0.33), (0.39, 0.61), (0.62, 0.47))):
        return WHITE
    return BACKGROUND


def render(size):
    """Rows of (r, g, b, a), top row first."""
    rows = []
    samples = SUPERSAMPLE * SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    x = (px + (sx + 0.5) / SUPERSAMPLE) / size
                    y = (py + (sy + 0.5) / SUPERSAMPLE) / size
                    colour = colour_at(x, y)
                    if colour is None:
                        continue
                    r += colour[0]
                    g += colour[1]
                    b += colour[2]
                    a += 1
            if a:
                row.append((r // a, g // a, b // a, 255 * a // samples))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def png_image(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = bytearray()
    for row in rows:
        raw.append(0)  # no filter
        for pixel in row:
            raw += bytes(pixel)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))



def svg():
    """The same artwork as a scalable image, in the unit square's coordinates."""
    tail = 0.62 + 0.24 / math.sqrt(2)
    hex_colour = lambda c: "#%02X%02X%02X" % c
    return (
        '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 1 1">\n'
        f'  <rect width="1" height="1" rx="0.2" fill="{hex_colour(BACKGROUND)}"/>\n'
        f'  <circle cx="0.47" cy="0.47" r="0.305" fill="none" stroke="{hex_colour(BLUE)}"'
        ' stroke-width="0.11"/>\n'
        f'  <line x1="0.62" y1="0.62" x2="{tail:.4f}" y2="{tail:.4f}" stroke="{hex_colour(BLUE)}"'
        ' stroke-width="0.12"/>\n'
        f'  <polygon points="0.39,0.33 0.39,0.61 0.62,0.47" fill="{hex_colour(WHITE)}"/>\n'
        '</svg>\n')
