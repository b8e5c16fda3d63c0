#!/usr/bin/python3
"""Writes the CT-like volume of the diffusion benchmark as raw int16.

The real head CT of Debian's invesalius-examples is resampled trilinearly to
512 x 512 x 400 voxels over its extent and given scanner-like noise
(sigma 25 HU, fixed seed). Without the package a synthetic head (soft tissue,
skull, teeth, a metal filling) of the same size is written instead.

Usage: diffusion_volume.py OUT.raw   (little-endian int16, x fastest, plane 0 first)
"""

import os
import sys

import numpy as np

NX, NY, NZ = 512, 512, 400
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))


def real_head():
    import make_head_series as heads
    if not os.path.exists(heads.DEFAULT_SOURCE):
        return None
    volume, spacing = heads.read_project(heads.DEFAULT_SOURCE)
    nz, ny, nx = volume.shape
    new_spacing = (spacing[0] * nx / NX, spacing[1] * ny / NY, spacing[2] * nz / NZ)
    return heads.upsample(volume, spacing, (NZ, NY, NX), new_spacing)


def synthetic_head():
    z, y, x = np.ogrid[0:NZ, 0:NY, 0:NX]
    r = np.sqrt(((x - NX / 2) / 200.0) ** 2 + ((y - NY / 2) / 230.0) ** 2 + ((z - NZ / 2) / 180.0) ** 2)
    out = np.full((NZ, NY, NX), -1000, dtype=np.int16)
    out[r < 1.0] = 1400
    out[r < 0.93] = 40
    teeth = (np.abs(z - NZ // 4) < 20) & (np.abs(np.hypot(x - NX / 2, y - NY / 2 - 60) - 120) < 12)
    out[np.broadcast_to(teeth, out.shape)] = 2500
    out[NZ // 4 - 5:NZ // 4 + 5, 300:310, 370:380] = 7000
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    volume = real_head()
    if volume is None:
        volume = synthetic_head()
    rng = np.random.default_rng(1537)
    noisy = volume.astype(np.float32)
    for k in range(NZ):
        noisy[k] += rng.normal(0.0, 25.0, size=(NY, NX)).astype(np.float32)
    np.clip(np.rint(noisy), -32768, 32767).astype("<i2").tofile(sys.argv[1])


if __name__ == "__main__":
    main()
