#!/usr/bin/python3
"""pydicom's peer of the DICOM import benchmark.

Usage: dicom_import.py SERIES_FOLDER [REPEATS]

Reads every file of the folder tree with pydicom, applies the rescale slope
and intercept, orders the planes by ImagePositionPatient along the slice
normal and stacks them into one int16 volume. Prints "key value" lines: the
best time of REPEATS runs (default 3) in seconds, the volume's shape, and the
process's peak resident memory in bytes.
"""

import os
import resource
import sys
import time

import numpy as np
import pydicom


def files_of(folder):
    out = []
    for root, dirs, names in os.walk(folder):
        dirs.sort()
        out.extend(os.path.join(root, n) for n in sorted(names))
    return out


def import_series(paths):
    planes = []
    for path in paths:
        ds = pydicom.dcmread(path)
        row = np.array(ds.ImageOrientationPatient[:3], dtype=float)
        col = np.array(ds.ImageOrientationPatient[3:], dtype=float)
        position = float(np.dot(np.array(ds.ImagePositionPatient, dtype=float), np.cross(row, col)))
        pixels = ds.pixel_array
        slope = float(getattr(ds, "RescaleSlope", 1))
        intercept = float(getattr(ds, "RescaleIntercept", 0))
        if slope != 1 or intercept != 0:
            pixels = pixels * slope + intercept
        planes.append((position, np.clip(pixels, -1500, 7000).astype(np.int16)))
    planes.sort(key=lambda p: p[0])
    return np.stack([p[1] for p in planes])


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    paths = files_of(sys.argv[1])
    best = None
    shape = None
    for _ in range(repeats):
        t0 = time.perf_counter()
        volume = import_series(paths)
        seconds = time.perf_counter() - t0
        best = seconds if best is None else min(best, seconds)
        shape = volume.shape
        del volume
    print("seconds %.6f" % best)
    print("shape %d %d %d" % shape)
    print("peak_bytes %d" % (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024))


if __name__ == "__main__":
    main()
