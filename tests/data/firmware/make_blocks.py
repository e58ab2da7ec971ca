#!/usr/bin/env python3
"""Writes osd.upg, a block upgrade file for an expansion board's loader, and osd.bin, the bytes
that loader holds afterwards from address 0x4000 on. Independent of the workbench: the blocks
and their CRC-16/USB are made here from the file layout alone.

Each block: a big-endian 16-bit length, then a 32-bit big-endian address, the bytes for it and
the CRC-16/USB of address and bytes, low byte first. The file ends with a comment line, as
release tools write one.
"""


def crc16_usb(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc ^ 0xFFFF


assert crc16_usb(b"123456789") == 0xB4C8  # the published check value

BASE = 0x4000
CHUNK = 200
image = (b"TVEX overlay firmware image " * 40)[:1000]

lines = ["BOARD = OSD", "BOOTSIG = OSDboot", "APPSIG = OSD-tvex", "-- = --"]
for at in range(0, len(image), CHUNK):
    payload = (BASE + at).to_bytes(4, "big") + image[at:at + CHUNK]
    payload += crc16_usb(payload).to_bytes(2, "little")
    block = len(payload).to_bytes(2, "big") + payload
    for row in range(0, len(block), 24):
        lines.append(" ".join("%02X" % b for b in block[row:row + 24]))
lines.append("; end of upgrade data: 5 blocks, 1000 bytes")

with open("osd.upg", "w", newline="\r\n") as f:
    f.write("\n".join(lines) + "\n")
with open("osd.bin", "wb") as f:
    f.write(image)
