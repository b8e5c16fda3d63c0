#!/usr/bin/python3
"""Writes the CT-like volume of the classifier benchmark as raw int16.

The head CT of the diffusion benchmark (the real head of Debian's
invesalius-examples, or the synthetic head without it) at 512 x 512 x 432
voxels, with the same scanner-like noise.

Usage: classifier_volume.py OUT.raw   (little-endian int16, x fastest, plane 0 first)
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import diffusion_volume as heads  # noqa: E402

heads.NZ = 432


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    volume = heads.real_head()
    if volume is None:
        volume = heads.synthetic_head()
    rng = np.random.default_rng(1537)
    with open(sys.argv[1], "wb") as out:
        for k in range(heads.NZ):
            plane = volume[k].astype(np.float32) + rng.normal(0.0, 25.0, size=volume[k].shape).astype(np.float32)
            np.clip(np.rint(plane), -32768, 32767).astype("<i2").tofile(out)


if __name__ == "__main__":
    main()
