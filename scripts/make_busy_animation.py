#!/usr/bin/env python3
"""Draws the busy window's animation, controls/resources/busy.gif: twelve dots
on a circle, the dark head going round and fading to grey behind it.
Needs ImageMagick's convert. Run from the repository root."""
import math
import subprocess
import tempfile
from pathlib import Path

N, S, R, r = 12, 40, 13.0, 3.2
HEAD, TAIL = (0x1E, 0x5A, 0xB4), (0xD8, 0xDC, 0xE2)


def shade(k):
    t = k / (N - 1)
    return "#%02x%02x%02x" % tuple(int(a + (b - a) * t) for a, b in zip(HEAD, TAIL))


def main():
    out = Path("controls/resources/busy.gif").resolve()
    with tempfile.TemporaryDirectory() as tmp:
        frames = []
        for i in range(N):
            draws = []
            for j in range(N):
                a = 2 * math.pi * j / N - math.pi / 2
                cx, cy = S / 2 + R * math.cos(a), S / 2 + R * math.sin(a)
                draws += ["-fill", shade((i - j) % N), "-draw", "circle %.2f,%.2f %.2f,%.2f" % (cx, cy, cx + r, cy)]
            frame = Path(tmp) / ("f%02d.png" % i)
            subprocess.check_call(["convert", "-size", "%dx%d" % (S, S), "xc:none", "+antialias"] + draws + [str(frame)])
            frames.append(str(frame))
        subprocess.check_call(["convert", "-delay", "8", "-loop", "0", "-dispose", "background"] + frames + [str(out)])


if __name__ == "__main__":
    main()
