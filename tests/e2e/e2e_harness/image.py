"""Screenshots as RGB bytes, and the few measurements the tests make on them.

Colour tests run over whole rows at C speed: a channel is picked out with a slice, mapped to
0 or 1 per pixel with bytes.translate, and the channels are combined as big integers."""

import re
from dataclasses import dataclass


def _table(lo, hi):
    return bytes(1 if lo <= v <= hi else 0 for v in range(256))


@dataclass(frozen=True)
class Box:
    left: int
    top: int
    right: int  # exclusive
    bottom: int  # exclusive

    @property
    def width(self):
        return self.right - self.left

    @property
    def height(self):
        return self.bottom - self.top

    @property
    def center(self):
        return (self.left + self.right) // 2, (self.top + self.bottom) // 2

    def __str__(self):
        return "%dx%d+%d+%d" % (self.width, self.height, self.left, self.top)


class Shot:
    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb

    @classmethod
    def from_ppm(cls, data):
        m = re.match(rb"P6\s+(?:#[^\n]*\n\s*)*(\d+)\s+(\d+)\s+(\d+)\s", data)
        if not m:
            raise ValueError("not a binary PPM picture (%d bytes)" % len(data))
        width, height, maxval = (int(g) for g in m.groups())
        if maxval != 255:
            raise ValueError("PPM with maxval %d" % maxval)
        rgb = data[m.end():m.end() + width * height * 3]
        if len(rgb) != width * height * 3:
            raise ValueError("short PPM picture")
        return cls(width, height, rgb)

    def save(self, path):
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.width, self.height))
            f.write(self.rgb)

    def row(self, y, left=0, right=None):
        right = self.width if right is None else right
        start = (y * self.width + max(left, 0)) * 3
        return self.rgb[start:start + (min(right, self.width) - max(left, 0)) * 3]

    @staticmethod
    def mask(row, ranges):
        """One byte per pixel of `row`: 1 where every channel lies in its (lo, hi) range."""
        combined = None
        n = len(row) // 3
        for channel, (lo, hi) in enumerate(ranges):
            bits = int.from_bytes(row[channel::3].translate(_table(lo, hi)), "big")
            combined = bits if combined is None else combined & bits
        return combined.to_bytes(n, "big")

    @staticmethod
    def colour_ranges(colour, tolerance):
        return [(max(c - tolerance, 0), min(c + tolerance, 255)) for c in colour]

    def fraction(self, y, colour, tolerance, left=0, right=None):
        row = self.row(y, left, right)
        return self.mask(row, self.colour_ranges(colour, tolerance)).count(1) / max(len(row) // 3, 1)

    def mean(self, box):
        total = 0
        for y in range(box.top, box.bottom):
            total += sum(self.row(y, box.left, box.right))
        return total / max(box.width * box.height * 3, 1)

    def blocks(self, box, ranges, min_run=1, min_pixels=1, join_gap=0):
        """Horizontal bands of rows inside `box` where some pixel run of at least `min_run` pixels
        (or at least `min_pixels` pixels in all) matches; bands closer than `join_gap` empty rows
        are joined. Each band comes back as the Box around its matching pixels."""
        bands = []
        current = None
        gap = 0
        for y in range(box.top, box.bottom):
            m = self.mask(self.row(y, box.left, box.right), ranges)
            hits = [(r.start(), r.end()) for r in re.finditer(b"\x01+", m) if r.end() - r.start() >= min_run]
            if hits and sum(e - s for s, e in hits) >= min_pixels:
                lo = box.left + min(s for s, _ in hits)
                hi = box.left + max(e for _, e in hits)
                if current is not None and gap <= join_gap:
                    current = [min(current[0], lo), current[1], max(current[2], hi), y + 1]
                else:
                    if current is not None:
                        bands.append(Box(*current))
                    current = [lo, y, hi, y + 1]
                gap = 0
            elif current is not None:
                gap += 1
        if current is not None:
            bands.append(Box(*current))
        return bands
