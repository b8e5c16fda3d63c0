#!/usr/bin/python3
"""Writes a DICOM series whose headers describe a volume over the program's voxel limit.

Usage: make_oversized_series.py OUTDIR

128 files img000.dcm .. img127.dcm of one series, each a 4096 x 4096 CT image (pixel
spacing 0.1 mm, thickness 1 mm) at z = 0, 1, ..., 127 mm: 4096 x 4096 x 128 voxels,
4102 x 4102 x 134 = 2,254,738,136 with a 3-voxel margin on every side. Only the
middle file in name order (img064.dcm, the one the series dialog previews) carries
its 32 MiB of pixels: density -1000 with a square of 1000 in its lower right quarter.
The others hold two bytes of pixel data, so an import that went on to read them would
fail otherwise than by the size check.
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
from make_dicom_cases import dataset, save  # noqa: E402

SIDE = 4096
FILES = 128


def main():
    out = sys.argv[1]
    middle = np.full((SIDE, SIDE), -1000, dtype=np.int16)
    middle[SIDE // 2:SIDE * 7 // 8, SIDE // 2:SIDE * 7 // 8] = 1000
    stub = np.zeros((1, 1), dtype=np.int16)
    for k in range(FILES):
        pixels = middle if k == FILES // 2 else stub
        ds = dataset(pixels, "oversized", k, position=(0.0, 0.0, float(k)),
                     spacing=("0.1", "0.1"), thickness="1.0", PatientName="Large^Series")
        ds.Rows = ds.Columns = SIDE
        save(ds, out, "img%03d.dcm" % k)


if __name__ == "__main__":
    main()
