#!/usr/bin/env python3
"""Writes the two reception clicks of the receive window (resources/sounds): a short high
click for two good packets and a lower, longer one when one of them was bad. Plain sine tones
with a soft start and end, 16-bit mono at 22050 Hz, made here so that the program carries no
sound of anyone else's."""
import math
import os
import struct
import wave

RATE = 22050


def tone(path, frequency, seconds, volume):
    n = int(RATE * seconds)
    ramp = max(1, int(RATE * 0.004))
    frames = bytearray()
    for i in range(n):
        envelope = min(1.0, i / ramp, (n - 1 - i) / ramp)
        frames += struct.pack('<h', int(32767 * volume * envelope * math.sin(2 * math.pi * frequency * i / RATE)))
    with wave.open(path, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


here = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'resources', 'sounds')
os.makedirs(here, exist_ok=True)
tone(os.path.join(here, 'packet-good.wav'), 1760.0, 0.03, 0.5)
tone(os.path.join(here, 'packet-bad.wav'), 330.0, 0.12, 0.6)
