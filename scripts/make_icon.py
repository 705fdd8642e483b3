#!/usr/bin/env python3
"""Draws the program icon: a small window with a service list, 32 x 32 pixels, 16 colours.

Writes res/dienste.ico. Run it again only when the picture should change.
"""
import struct
import sys

# The 16 standard colours of a 4-bit bitmap, as (blue, green, red).
PALETTE = [
    (0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128), (128, 0, 0), (128, 0, 128),
    (128, 128, 0), (192, 192, 192), (128, 128, 128), (0, 0, 255), (0, 255, 0),
    (0, 255, 255), (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255),
]
BLACK, DARK_BLUE, GREY, DARK_GREY, RED, GREEN, WHITE = 0, 4, 7, 8, 9, 10, 15
SIZE = 32


def picture():
    pixels = [[None] * SIZE for _ in range(SIZE)]  # None: transparent

    def fill(left, top, right, bottom, colour):
        for y in range(top, bottom):
            for x in range(left, right):
                pixels[y][x] = colour

    fill(1, 3, 31, 29, DARK_GREY)      # frame
    fill(2, 4, 30, 28, GREY)
    fill(2, 4, 30, 8, DARK_BLUE)       # title bar
    fill(4, 10, 28, 26, WHITE)         # list
    for row, state in enumerate([GREEN, RED, GREEN, RED]):
        top = 12 + row * 4
        fill(6, top, 8, top + 2, state)
        fill(10, top, 19 + (row % 2) * 3, top + 1, BLACK)
        fill(22, top, 26, top + 1, DARK_GREY)
    return pixels


def icon_bytes(pixels):
    xor_rows, and_rows = [], []
    for y in reversed(range(SIZE)):  # bitmaps are stored bottom-up
        row = pixels[y]
        nibbles = [c if c is not None else 0 for c in row]
        xor_rows.append(bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, SIZE, 2)))
        mask = 0
        for x, c in enumerate(row):
            if c is None:
                mask |= 1 << (SIZE - 1 - x)
        and_rows.append(struct.pack(">I", mask))
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for b, g, r in PALETTE)
    image = (struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, 0, 0, 0, 16, 0)
             + palette + b"".join(xor_rows) + b"".join(and_rows))
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return header + entry + image


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "res/dienste.ico"
    with open(out, "wb") as f:
        f.write(icon_bytes(picture()))
