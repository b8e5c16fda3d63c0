#!/usr/bin/python3
"""scikit-learn's peer of the classifier benchmark.

Usage: classifier.py A.f64 B.f64 VOLUME.raw NX NY NZ TWO_MODES.f64 DISTINCT.f64
  A.f64, B.f64: the training samples of the two classes (float64, little-endian);
  VOLUME.raw: int16 voxels, x fastest; TWO_MODES.f64: samples of two separated modes;
  DISTINCT.f64: class A's samples moved off the whole numbers (none repeats).

Prints "key value..." lines: the seconds of five GaussianMixture(n_components=4)
fits of each class; the labelling of the whole volume the way the program does
it, in numpy on one thread: a decision table over every density (class A where
A's mixture gives the larger likelihood), then one table look-up per voxel into
a label volume (five runs, the volume read into memory beforehand), beside a
numpy copy of the same volume (five runs); scikit-learn's per-voxel predict over
the volume (in slabs, so the per-sample work arrays stay small: far more work
than a table, shown for reference, one run); and the means and weights of a
two-component fit of TWO_MODES, sorted by mean.
"""

import sys
import time

import numpy as np
from sklearn.mixture import GaussianMixture


RUNS = 5


def fit_runs(samples):
    runs, model = [], None
    for _ in range(RUNS):
        t0 = time.perf_counter()
        model = GaussianMixture(n_components=4, random_state=0).fit(samples)
        runs.append(time.perf_counter() - t0)
    return runs, model


def timed_runs(work):
    runs = []
    for _ in range(RUNS):
        t0 = time.perf_counter()
        work()
        runs.append(time.perf_counter() - t0)
    return runs


def main():
    if len(sys.argv) != 9:
        sys.exit(__doc__)
    a = np.fromfile(sys.argv[1], dtype="<f8").reshape(-1, 1)
    b = np.fromfile(sys.argv[2], dtype="<f8").reshape(-1, 1)
    nx, ny, nz = map(int, sys.argv[4:7])
    fit_a, model_a = fit_runs(a)
    fit_b, model_b = fit_runs(b)
    print("fit_a_runs", *fit_a)
    print("fit_b_runs", *fit_b)
    fit_distinct, _ = fit_runs(np.fromfile(sys.argv[8], dtype="<f8").reshape(-1, 1))
    print("fit_distinct_runs", *fit_distinct)
    print("fit_a_means", *np.sort(model_a.means_.ravel()))
    sys.stdout.flush()

    volume = np.fromfile(sys.argv[3], dtype="<i2").reshape(nz, ny * nx)
    lo, hi = int(volume.min()), int(volume.max())
    densities = np.arange(lo, hi + 1, dtype=np.float64).reshape(-1, 1)
    labels = np.empty(volume.shape, dtype=np.uint8)
    copy = np.empty_like(volume)
    labels.fill(0)  # touched beforehand, as the program's label volume is
    copy.fill(0)

    def label():
        table = (model_a.score_samples(densities) > model_b.score_samples(densities)).astype(np.uint8)
        index = volume - np.int16(lo) if hi - lo < 32768 else volume.astype(np.int32) - lo
        np.take(table, index, out=labels)

    print("table_label_runs", *timed_runs(label))
    print("copy_runs", *timed_runs(lambda: np.copyto(copy, volume)))
    sys.stdout.flush()
    del copy, labels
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
