#!/usr/bin/python3
"""Peers of the DICOM import benchmark.

Usage: dicom_import.py SERIES_FOLDER [pydicom|vtk] [RUNS]

pydicom: reads every file of the folder tree, applies the rescale slope and
intercept, orders the planes by ImagePositionPatient along the slice normal and
stacks them into one int16 volume. vtk: vtkDICOMImageReader reads the folder
(it parses every header and orders the slices) into an image; its scalars then
get the rescale slope and intercept, as the other sides apply them, and become
an int16 volume. Both on one thread.

One untimed run warms the files' pages and the libraries, then RUNS (default 5)
timed runs in this process. Prints "key value" lines: "run SECONDS" per timed
run, the volume's shape, and the process's peak resident memory in bytes.
"""

import os
import resource
import sys
import time

import numpy as np


def files_of(folder):
    out = []
    for root, dirs, names in os.walk(folder):
        dirs.sort()
        out.extend(os.path.join(root, n) for n in sorted(names))
    return out


def read_pydicom(folder):
    import pydicom

    planes = []
    for path in files_of(folder):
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


def read_vtk(folder):
    import vtk
    from vtk.util import numpy_support

    vtk.vtkMultiThreader.SetGlobalMaximumNumberOfThreads(1)
    reader = vtk.vtkDICOMImageReader()
    reader.SetDirectoryName(folder)
    reader.Update()
    image = reader.GetOutput()
    nx, ny, nz = image.GetDimensions()
    pixels = numpy_support.vtk_to_numpy(image.GetPointData().GetScalars()).reshape(nz, ny, nx)
    slope, intercept = reader.GetRescaleSlope(), reader.GetRescaleOffset()
    if slope != 1 or intercept != 0:
        pixels = pixels * slope + intercept
    return np.clip(pixels, -1500, 7000).astype(np.int16)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    read = {"pydicom": read_pydicom, "vtk": read_vtk}[sys.argv[2] if len(sys.argv) > 2 else "pydicom"]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    volume = read(folder)
    shape = volume.shape
    del volume
    for _ in range(runs):
        t0 = time.perf_counter()
        volume = read(folder)
        print("run %.6f" % (time.perf_counter() - t0), flush=True)
        del volume
    print("shape %d %d %d" % shape)
    print("peak_bytes %d" % (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024))


if __name__ == "__main__":
    main()
