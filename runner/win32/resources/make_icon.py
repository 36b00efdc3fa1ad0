#!/usr/bin/env python3
"""Draws the program icon (a clock face in the accent colour) into corvane.ico.

Seven 32-bit images of 16, 24, 32, 48, 64, 128 and 256 pixels; the 256-pixel
image is stored as PNG, the others as bottom-up DIBs with an AND mask.
Run it again after changing the drawing: python3 make_icon.py corvane.ico
"""
import math
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
ACCENT = (0xC2, 0x41, 0x0C)
FACE = (0xFF, 0xFF, 0xFF)
SAMPLES = 4  # supersampling per axis


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def shade(x, y):
    """Colour and coverage of one point in the unit square (y down)."""
    cx = cy = 0.5
    r = math.hypot(x - cx, y - cy)
    if r > 0.48:
        return None
    if r > 0.40:
        return ACCENT
    # hands: ten past ten
    hour = math.radians(300.0)
    minute = math.radians(60.0)
    hx, hy = cx + 0.20 * math.sin(hour), cy - 0.20 * math.cos(hour)
    mx, my = cx + 0.30 * math.sin(minute), cy - 0.30 * math.cos(minute)
    if segment_distance(x, y, cx, cy, hx, hy) < 0.045 or segment_distance(x, y, cx, cy, mx, my) < 0.035:
        return ACCENT
    for i in range(12):
        a = math.radians(30.0 * i)
        tx, ty = cx + 0.34 * math.sin(a), cy - 0.34 * math.cos(a)
        if math.hypot(x - tx, y - ty) < (0.025 if i % 3 else 0.035):
            return ACCENT
    return FACE


def render(size):
    """Rows of (b, g, r, a), top row first."""
    rows = []
    for j in range(size):
        row = []
        for i in range(size):
            acc = [0, 0, 0]
            hits = 0
            for sj in range(SAMPLES):
                for si in range(SAMPLES):
                    c = shade((i + (si + 0.5) / SAMPLES) / size, (j + (sj + 0.5) / SAMPLES) / size)
                    if c:
                        hits += 1
                        for k in range(3):
                            acc[k] += c[k]
            if hits:
                r, g, b = (acc[k] // hits for k in range(3))
                row.append((b, g, r, 255 * hits // (SAMPLES * SAMPLES)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def dib(size, rows):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b''.join(bytes(p) for row in reversed(rows) for p in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for i, p in enumerate(row):
            if p[3] == 0:
                bits[i // 8] |= 0x80 >> (i % 8)
        mask += bits
    return header + pixels + bytes(mask)


def png(size, rows):
    raw = b''.join(b'\x00' + b''.join(bytes((p[2], p[1], p[0], p[3])) for p in row) for row in rows)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def main(path):
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(size, rows) if size == 256 else dib(size, rows)))
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b''.join(data for _, data in images)
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'corvane.ico')
