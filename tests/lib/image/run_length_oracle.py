#!/usr/bin/python3
"""Run-length code of 16-bit values, written from the code's description.

Usage: run_length_oracle.py VALUES.txt
Reads whitespace-separated values and prints two lines: the control bytes and
the stored values, each as decimal numbers.
"""

import sys


def encode(values):
    controls, stored = [], []
    last, length, run = 0, 0, False
    for v in values:
        if length == 0:
            stored.append(v)
            controls.append(1)
            last, length = v, 1
        elif v == last and length < 127:
            if run:
                length += 1
                controls[-1] += 1
            elif length == 1:
                controls[-1] = (controls[-1] + 1) | 0x80
                length, run = 2, True
            else:
                controls[-1] -= 1
                controls.append(0x82)
                length, run = 2, True
        elif v != last and length < 127 and not run:
            controls[-1] += 1
            length += 1
            stored.append(v)
            last = v
        else:
            stored.append(v)
            controls.append(1)
            last, length, run = v, 1, False
    return controls, stored


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        values = [int(t) for t in f.read().split()]
    controls, stored = encode(values)
    print(" ".join(map(str, controls)))
    print(" ".join(map(str, stored)))


if __name__ == "__main__":
    main()
