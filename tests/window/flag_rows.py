#!/usr/bin/env python3
"""Finds the flags in a screenshot of the open server list of the simulated
service (rows in its catalogue order: DE, NL, FI, SE, PL unavailable, US, JP,
KZ) and checks them: the German flag's black, red and gold, and the
unavailable Polish row's flag dimmer than the available Finnish one's.
Usage: flag_rows.py SCREENSHOT.png; prints what it found, exits 1 on a fault."""
import subprocess
import sys


def load(path):
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                          capture_output=True, text=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    raw = subprocess.run(["convert", path, "-alpha", "off", "-depth", "8", "rgb:-"],
                         check=True, capture_output=True).stdout
    return width, height, lambda x, y: raw[(y * width + x) * 3:(y * width + x) * 3 + 3]


def main():
    width, height, pixel = load(sys.argv[1])
    faults = []

    # Only the German flag's top stripe is pure black: the theme's darkest
    # colour is its background, 15 of 255.
    black = [(x, y) for y in range(height) for x in range(width) if max(pixel(x, y)) <= 8]
    if not black:
        print("no black stripe: no German flag in the list")
        return 1
    left, right = min(x for x, _ in black), max(x for x, _ in black)
    top, bottom = min(y for _, y in black), max(y for _, y in black)
    flag_width, flag_height = right - left + 1, 3 * (bottom - top + 1)
    print(f"German flag at {left},{top}, {flag_width}x{flag_height}")
    if not 1.2 <= flag_width / flag_height <= 1.45:
        faults.append(f"the black area {flag_width}x{flag_height // 3} is not a flag's top stripe")
    area = [pixel(x, y) for y in range(top, min(top + flag_height, height)) for x in range(left, right + 1)]
    red = sum(1 for r, g, b in area if r >= 180 and g <= 60 and b <= 60)
    gold = sum(1 for r, g, b in area if r >= 200 and 150 <= g <= 240 and b <= 80)
    print(f"red pixels {red}, gold pixels {gold} of {len(area)}")
    if red < len(area) // 5 or gold < len(area) // 5:
        faults.append("the German flag lacks its red or gold stripe")

    # The flags are the runs of rows, from the German one down, in which the
    # flag column differs from the row's own background, taken just after the
    # flag, where the space before the name is.
    def differs(x, y):
        return max(abs(a - b) for a, b in zip(pixel(x, y), pixel(right + 2, y))) > 40

    marked = [sum(differs(x, y) for x in range(left, right + 1)) >= flag_width // 4 for y in range(top, height)]
    flags, start = [], None
    for y, on in enumerate(marked + [False], start=top):
        if on and start is None:
            start = y
        elif not on and start is not None:
            if y - start >= flag_height // 2:
                flags.append((start, y))
            start = None
    print(f"flag rows {flags}")
    if len(flags) < 8 or flags[0][0] != top:
        faults.append(f"expected eight flags from the German one down, found {len(flags)}")
        print("\n".join(faults))
        return 1

    def brightest(rows):
        return max(sum(pixel(x, y)) / 3 for y in range(*rows) for x in range(left, right + 1))

    finnish, polish = brightest(flags[2]), brightest(flags[4])
    print(f"brightest pixel: Finnish flag {finnish:.0f}, unavailable Polish flag {polish:.0f}")
    if not polish < 0.75 * finnish:
        faults.append("the unavailable server's flag is not dimmed")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
