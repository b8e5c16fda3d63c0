#!/usr/bin/python3
"""scikit-learn's peer of the classifier benchmark.

Usage: classifier.py A.f64 B.f64 VOLUME.raw NX NY NZ TWO_MODES.f64
  A.f64, B.f64: the training samples of the two classes (float64, little-endian);
  VOLUME.raw: int16 voxels, x fastest; TWO_MODES.f64: samples of two separated modes.

Prints "key value..." lines: the best of three GaussianMixture(n_components=4)
fits of each class, the predict over the whole volume (in slabs, so the
per-sample work arrays stay small) with class A's mixture, and the means and
weights of a two-component fit of TWO_MODES, sorted by mean.
"""

import sys
import time

import numpy as np
from sklearn.mixture import GaussianMixture


def best_fit_seconds(samples, repeats=3):
    best, model = None, None
    for _ in range(repeats):
        t0 = time.perf_counter()
        model = GaussianMixture(n_components=4, random_state=0).fit(samples)
        seconds = time.perf_counter() - t0
        best = seconds if best is None else min(best, seconds)
    return best, model


def main():
    if len(sys.argv) != 8:
        sys.exit(__doc__)
    a = np.fromfile(sys.argv[1], dtype="<f8").reshape(-1, 1)
    b = np.fromfile(sys.argv[2], dtype="<f8").reshape(-1, 1)
    nx, ny, nz = map(int, sys.argv[4:7])
    fit_a, model_a = best_fit_seconds(a)
    fit_b, _ = best_fit_seconds(b)
    print("fit_a_seconds", fit_a)
    print("fit_b_seconds", fit_b)
    print("fit_a_means", *np.sort(model_a.means_.ravel()))
    sys.stdout.flush()

    volume = np.memmap(sys.argv[3], dtype="<i2", mode="r", shape=(nz, ny * nx))
    slab = 16
    t0 = time.perf_counter()
    labelled = 0
    for k in range(0, nz, slab):
        labels = model_a.predict(volume[k:k + slab].reshape(-1, 1).astype(np.float64))
        labelled += labels.size
    print("predict_seconds", time.perf_counter() - t0)
    print("predict_voxels", labelled)

    two = np.fromfile(sys.argv[7], dtype="<f8").reshape(-1, 1)
    model = GaussianMixture(n_components=2, random_state=0).fit(two)
    order = np.argsort(model.means_.ravel())
    print("two_means", *model.means_.ravel()[order])
    print("two_weights", *model.weights_[order])


if __name__ == "__main__":
    main()
