"""Writes a Windows icon file holding one 32 x 32 RGBA picture twice: 8-bit with a palette and
24-bit, each with its 1-bit transparency mask (pixels below half opacity are transparent).

Usage: write-icon.py PICTURE.rgba OUT.ico   (PICTURE: 32 x 32, 4 bytes a pixel, top row first)
"""
import struct
import sys

SIZE = 32


def read_pixels(path):
    data = open(path, "rb").read()
    if len(data) != SIZE * SIZE * 4:
        sys.exit(f"{path}: expected {SIZE * SIZE * 4} bytes, got {len(data)}")
    return [tuple(data[i:i + 4]) for i in range(0, len(data), 4)]


def and_mask(pixels):
    rows = []
    for y in reversed(range(SIZE)):
        bits = 0
        for x in range(SIZE):
            bits = (bits << 1) | (1 if pixels[y * SIZE + x][3] < 128 else 0)
        rows.append(struct.pack(">I", bits))
    return b"".join(rows)


def header(bits):
    return struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, bits, 0, 0, 0, 0, 0, 0)


def colour(p):
    return (0, 0, 0) if p[3] < 128 else p[:3]


def picture_24(pixels):
    rows = []
    for y in reversed(range(SIZE)):
        rows.append(b"".join(bytes(reversed(colour(pixels[y * SIZE + x]))) for x in range(SIZE)))
    return header(24) + b"".join(rows) + and_mask(pixels)


def picture_8(pixels):
    counts = {}
    for p in pixels:
        counts[colour(p)] = counts.get(colour(p), 0) + 1
    palette = sorted(counts, key=lambda c: -counts[c])[:256]

    def nearest(c):
        return min(range(len(palette)),
                   key=lambda i: sum((a - b) ** 2 for a, b in zip(palette[i], c)))

    index = {c: nearest(c) for c in counts}
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette).ljust(256 * 4, b"\0")
    rows = []
    for y in reversed(range(SIZE)):
        rows.append(bytes(index[colour(pixels[y * SIZE + x])] for x in range(SIZE)))
    return header(8) + table + b"".join(rows) + and_mask(pixels)


def main():
    pixels = read_pixels(sys.argv[1])
    pictures = [(8, picture_8(pixels)), (24, picture_24(pixels))]
    offset = 6 + 16 * len(pictures)
    out = struct.pack("<HHH", 0, 1, len(pictures))
    for bits, body in pictures:
        out += struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, bits, len(body), offset)
        offset += len(body)
    out += b"".join(body for _, body in pictures)
    open(sys.argv[2], "wb").write(out)


if __name__ == "__main__":
    main()
