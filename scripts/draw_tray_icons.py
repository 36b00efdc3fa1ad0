#!/usr/bin/env python3
"""Draws the tray icons: a white clock face in a coloured ring, the accent colour
while a timer runs and in the secondary text colour otherwise. Writes
assets/tray/tray_running.ico and assets/tray/tray_idle.ico (32-bit images of
16, 20, 24, 32, 48 and 64 pixels). Needs only the Python standard library."""
import math
import os
import struct
import sys

SIZES = (16, 20, 24, 32, 48, 64)
SAMPLES = 4  # per axis, for anti-aliasing


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def pixel(u, v, colour):
    """Colour (r, g, b, a) at a point of the unit square, centre (0.5, 0.5)."""
    x, y = u - 0.5, v - 0.5
    r = math.hypot(x, y)
    if r > 0.47:
        return None
    # A white face inside the coloured ring, with the hands in the colour.
    if r > 0.36:
        return colour
    hand_width = 0.065
    minute = segment_distance(x, y, 0.0, 0.0, 0.0, -0.27)
    hour = segment_distance(x, y, 0.0, 0.0, 0.17, 0.05)
    if min(minute, hour) < hand_width / 2 or r < 0.055:
        return colour
    return (255, 255, 255)


def render(size, colour):
    rows = []
    for j in range(size):
        row = []
        for i in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sj in range(SAMPLES):
                for si in range(SAMPLES):
                    c = pixel((i + (si + 0.5) / SAMPLES) / size, (j + (sj + 0.5) / SAMPLES) / size, colour)
                    if c is None:
                        continue
                    acc[0] += c[0]
                    acc[1] += c[1]
                    acc[2] += c[2]
                    acc[3] += 1
            n = acc[3]
            if n == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(acc[0] / n), round(acc[1] / n), round(acc[2] / n), round(255 * n / SAMPLES ** 2)))
        rows.append(row)
    return rows


def bmp_entry(size, rows):
    """A 32-bit BI_RGB DIB as ICO stores it: double height, bottom-up, with an AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)
    return header + bytes(pixels) + mask


def write_ico(path, colour):
    images = [(size, bmp_entry(size, render(size, colour))) for size in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(path, "wb") as f:
        f.write(out)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "tray")
    os.makedirs(root, exist_ok=True)
    write_ico(os.path.join(root, "tray_running.ico"), (0xC2, 0x41, 0x0C))  # accent
    write_ico(os.path.join(root, "tray_idle.ico"), (0x47, 0x55, 0x69))  # secondary text
    return 0


if __name__ == "__main__":
    sys.exit(main())
