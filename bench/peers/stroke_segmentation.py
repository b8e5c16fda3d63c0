#!/usr/bin/python3
"""numpy/scikit-learn peer of the stroke segmentation benchmark.

Usage: stroke_segmentation.py VOLUME.raw NX NY NZ STROKES.txt
  STROKES.txt: lines "A x y z" (class A) and "B x y z" (class B), whole voxel indices.

Five runs of: the seven-voxel neighbourhood samples of every stroke voxel, a
GaussianMixture(n_components=4) fit per class, the decision table over every int16
density (class A where its mixture density is the larger), one table look-up per
voxel into a label volume, and the three middle orthogonal slices blended with the
label colour. Prints the median and minimum seconds (the volume read beforehand).
"""

import sys
import time

import numpy as np
from sklearn.mixture import GaussianMixture

RUNS = 5


def main():
    path, nx, ny, nz, strokes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    vol = np.fromfile(path, dtype="<i2", count=nx * ny * nz).reshape(nz, ny, nx)
    pts = {"A": [], "B": []}
    with open(strokes) as f:
        for line in f:
            c, x, y, z = line.split()
            pts[c].append((int(x), int(y), int(z)))
    offsets = [(0, 0, 0), (1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0), (0, 0, 1), (0, 0, -1)]
    densities = np.arange(-32768, 32768, dtype=np.float64).reshape(-1, 1)
    runs = []
    for _ in range(RUNS):
        t0 = time.perf_counter()
        samples = {}
        for c, p in pts.items():
            s = [vol[min(max(z + dz, 0), nz - 1), min(max(y + dy, 0), ny - 1), min(max(x + dx, 0), nx - 1)]
                 for (x, y, z) in p for (dx, dy, dz) in offsets]
            samples[c] = np.asarray(s, dtype=np.float64).reshape(-1, 1)
        ga = GaussianMixture(n_components=4, random_state=0).fit(samples["A"])
        gb = GaussianMixture(n_components=4, random_state=0).fit(samples["B"])
        table = (ga.score_samples(densities) > gb.score_samples(densities)).astype(np.uint16)
        labels = table[vol.astype(np.int32) + 32768]
        colour = np.array([255, 0, 0], dtype=np.float32)
        for cut, lab in ((vol[nz // 2], labels[nz // 2]), (vol[:, ny // 2, :], labels[:, ny // 2, :]),
                         (vol[:, :, nx // 2], labels[:, :, nx // 2])):
            grey = np.clip((cut.astype(np.float32) + 1000.0) * (255.0 / 4000.0), 0, 255)
            rgb = np.repeat(grey[..., None], 3, axis=2)
            m = lab == 1
            rgb[m] = rgb[m] * 0.5 + colour * 0.5
        runs.append(time.perf_counter() - t0)
    runs.sort()
    print("stroke segmentation seconds: median %.3f min %.3f (labelled %d of %d voxels)"
          % (runs[len(runs) // 2], runs[0], int(labels.sum()), labels.size))


if __name__ == "__main__":
    main()
