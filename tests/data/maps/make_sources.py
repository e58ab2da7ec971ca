#!/usr/bin/env python3
# Writes the source pictures the map fixtures are made from (binary PPM).
import math

def write(name, w, h, pixel):
    with open(name, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        for y in range(h):
            for x in range(w):
                f.write(bytes(pixel(x, y)))

# 12 flat colours in diagonal bands and blocks: exact in 4-bit, 8-bit and GIF files.
FLAT = [(0, 0, 0), (255, 255, 255), (200, 30, 40), (30, 160, 60), (40, 60, 210), (250, 220, 20),
        (120, 120, 120), (0, 200, 200), (180, 0, 180), (255, 128, 0), (90, 50, 20), (160, 200, 255)]
write("flat.ppm", 37, 23, lambda x, y: FLAT[((x + 2 * y) // 5 + (x // 12) * 3) % len(FLAT)])

# Smooth shading with a few shapes: many colours, for the quantising readers.
def photo(x, y):
    r = int(128 + 127 * math.sin(x / 9.0))
    g = int(255 * y / 47)
    b = int(128 + 127 * math.cos((x + y) / 13.0))
    if (x - 40) ** 2 + (y - 20) ** 2 < 90:
        r, g, b = 250, 250, 240
    return (r, g, b)
write("photo.ppm", 61, 47, photo)
