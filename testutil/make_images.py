#!/usr/bin/env python3
"""Draws Slipbench's pictures: the receipt logo Qorva.bmp (a 1-bit Windows bitmap, 131 x 48
dots, printed by the bitmap job), the same logo in colour Qorva.png (240 x 88, a blue gradient
with transparent corners, printed dithered by the bitmap job) and the program icon
slipbench.ico (32 x 32 and 16 x 16).

  make_images.py OUTDIR          write both files into OUTDIR
  make_images.py --check OUTDIR  exit 1 unless the files in OUTDIR are what this script draws
"""
import struct
import sys
import zlib
from pathlib import Path

# A 5 x 7 dot face for the letters of the logo.
FONT = {
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
}


WORD = "QORVA"


def word_width(scale, gap):
    return len(WORD) * 5 * scale + (len(WORD) - 1) * gap


def draw_word(rows, value, left, top, scale, gap):
    """Sets the dots of the word, each font dot a square of scale x scale, to value."""
    for i, ch in enumerate(WORD):
        x0 = left + i * (5 * scale + gap)
        for r, row in enumerate(FONT[ch]):
            for c, bit in enumerate(row):
                if bit == "1":
                    for dy in range(scale):
                        for dx in range(scale):
                            rows[top + r * scale + dy][x0 + c * scale + dx] = value


def logo(width=131, height=48):
    """Rows of 0/1 (1 = a printed dot): a frame and the word QORVA."""
    dots = [[0] * width for _ in range(height)]
    for x in range(width):
        for y in (0, 1, height - 2, height - 1):
            dots[y][x] = 1
    for y in range(height):
        for x in (0, 1, width - 2, width - 1):
            dots[y][x] = 1
    scale, gap = 4, 5
    text_w = word_width(scale, gap)
    draw_word(dots, 1, (width - text_w) // 2, (height - 7 * scale) // 2, scale, gap)
    return dots


def bmp_1bit(dots):
    """A bottom-up monochrome BMP: colour 0 black, colour 1 white, so a printed dot is 0."""
    h, w = len(dots), len(dots[0])
    stride = (w + 31) // 32 * 4
    pixels = bytearray()
    for row in reversed(dots):
        line = bytearray(stride)
        for x in range(w):
            if not row[x]:
                line[x // 8] |= 0x80 >> (x % 8)
        pixels += line
    offset = 14 + 40 + 8
    header = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 1, 0, len(pixels), 2835, 2835, 2, 2)
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    return header + info + palette + bytes(pixels)


def colour_logo(width=240, height=88):
    """RGBA rows (top first): the word QORVA in white on a rounded tile shading from deep blue
    to teal, an orange rule below the word, transparent outside the tile."""
    clear = (0, 0, 0, 0)
    px = [[clear] * width for _ in range(height)]
    radius = 16
    for y in range(height):
        for x in range(width):
            cx = min(max(x, radius), width - 1 - radius)
            cy = min(max(y, radius), height - 1 - radius)
            if (x - cx) ** 2 + (y - cy) ** 2 > radius * radius:
                continue
            t = x / (width - 1)
            shade = 1.0 - 0.25 * y / (height - 1)
            px[y][x] = (round((20 + 10 * t) * shade), round((50 + 110 * t) * shade), round((150 + 20 * t) * shade), 255)
    scale, gap = 6, 8
    text_w = word_width(scale, gap)
    left, top = (width - text_w) // 2, 12
    draw_word(px, (255, 255, 255, 255), left, top, scale, gap)
    for y in range(top + 7 * scale + 6, top + 7 * scale + 12):
        for x in range(left, left + text_w):
            px[y][x] = (245, 140, 30, 255)
    return px


def png_rgba(px):
    """An 8-bit RGBA PNG, each row unfiltered."""
    h, w = len(px), len(px[0])
    raw = bytearray()
    for row in px:
        raw.append(0)
        for p in row:
            raw += bytes(p)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def icon_picture(size):
    """A torn-off receipt slip on a blue tile, as BGRA rows (top first)."""
    blue, white, ink, clear = (160, 90, 20, 255), (255, 255, 255, 255), (40, 40, 40, 255), (0, 0, 0, 0)
    px = [[clear] * size for _ in range(size)]
    m = max(1, size // 16)
    for y in range(m, size - m):
        for x in range(m, size - m):
            px[y][x] = blue
    left, right = size * 5 // 16, size * 11 // 16
    for y in range(m * 2, size - m * 2):
        for x in range(left, right):
            # a zigzag tear along the bottom edge
            if y >= size - m * 3 and (x - left) % (2 * m) >= m:
                continue
            px[y][x] = white
    for i, y in enumerate(range(m * 4, size - m * 5, m * 2)):
        end = right - m - (m * 2 if i % 2 else 0)
        for x in range(left + m, end):
            for dy in range(max(1, m // 2 + (1 if m > 1 else 0))):
                px[y + dy][x] = ink
    return px


def ico(sizes=(32, 16)):
    images = []
    for s in sizes:
        px = icon_picture(s)
        xor = bytearray()
        for row in reversed(px):
            for b, g, r, a in row:
                xor += bytes([b, g, r, a])
        mask_stride = (s + 31) // 32 * 4
        mask = bytearray()
        for row in reversed(px):
            line = bytearray(mask_stride)
            for x, (_, _, _, a) in enumerate(row):
                if a == 0:
                    line[x // 8] |= 0x80 >> (x % 8)
            mask += line
        info = struct.pack("<IiiHHIIiiII", 40, s, 2 * s, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        images.append((s, info + bytes(xor) + bytes(mask)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in images:
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return out


def main(argv):
    check = len(argv) == 3 and argv[1] == "--check"
    if len(argv) != 2 and not check:
        print(__doc__, file=sys.stderr)
        return 2
    outdir = Path(argv[-1])
    files = {"Qorva.bmp": bmp_1bit(logo()), "Qorva.png": png_rgba(colour_logo()), "slipbench.ico": ico()}
    status = 0
    for name, data in files.items():
        path = outdir / name
        if check:
            if not path.exists() or path.read_bytes() != data:
                print(f"{path} is not what make_images.py draws", file=sys.stderr)
                status = 1
        else:
            path.write_bytes(data)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
