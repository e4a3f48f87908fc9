#!/usr/bin/env python3
"""Draws the Windows setup's artwork from the launcher's icon and writes it as bitmaps.

The setup's pages take one bitmap per slot and no variant per DPI: 164 x 314 for the Welcome
and Finish pages, 150 x 57 for the header. Each is drawn here at twice that size and the page
scales it down to its control, so it stays sharp at 200 % scaling too. The artwork is the one
of the icons (artwork.py); no image file is checked in.

Usage: make_setup_art.py OUTPUT_DIR
  writes OUTPUT_DIR/wizard.bmp (328 x 628) and OUTPUT_DIR/header.bmp (300 x 114)
"""

import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from artwork import BACKGROUND, BLUE, render  # noqa: E402

SCALE = 2
WIZARD_SIZE = (164 * SCALE, 314 * SCALE)
HEADER_SIZE = (150 * SCALE, 57 * SCALE)
WHITE = (0xFF, 0xFF, 0xFF)


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def clamp01(value):
    return min(max(value, 0.0), 1.0)


def paste_icon(canvas, size, left, top):
    """Lays the icon, rendered at size, over the canvas with its own edge coverage."""
    for y, row in enumerate(render(size)):
        line = canvas[top + y]
        for x, (r, g, b, a) in enumerate(row):
            if a:
                line[left + x] = mix(line[left + x], (r, g, b), a / 255)


def wizard():
    width, height = WIZARD_SIZE
    # The icon's dark ground, a little lighter towards the bottom, with one large faint ring of
    # the icon's blue behind it: the "Q" again, cut by the edge.
    ring_x, ring_y = width * 0.78, height * 0.86
    ring_radius, ring_half = width * 0.62, width * 0.07
    ring_colour = mix(BACKGROUND, BLUE, 0.22)
    canvas = []
    for y in range(height):
        ground = mix(BACKGROUND, (0x2A, 0x2D, 0x3A), y / (height - 1))
        row = []
        for x in range(width):
            # Coverage of the ring's band, smoothed over one pixel.
            distance = abs(math.hypot(x + 0.5 - ring_x, y + 0.5 - ring_y) - ring_radius)
            row.append(mix(ground, ring_colour, clamp01(ring_half - distance + 0.5)))
        canvas.append(row)
    size = round(width * 0.68)
    paste_icon(canvas, size, (width - size) // 2, round(height * 0.14))
    return canvas


def header():
    # The header's ground is the window colour (white); the icon sits at the right of the slot,
    # beside the page's title.
    width, height = HEADER_SIZE
    canvas = [[WHITE] * width for _ in range(height)]
    size = round(height * 0.84)
    margin = (height - size) // 2
    paste_icon(canvas, size, width - size - margin * 2, margin)
    return canvas


def bmp(canvas):
    """A 24-bit Windows bitmap, bottom-up, rows padded to four bytes."""
    height, width = len(canvas), len(canvas[0])
    stride = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(canvas):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        pixels += line + bytes(stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return head + info + bytes(pixels)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, canvas in (("wizard.bmp", wizard()), ("header.bmp", header())):
        with open(os.path.join(out, name), "wb") as output:
            output.write(bmp(canvas))


if __name__ == "__main__":
    main()
