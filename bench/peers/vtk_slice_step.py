#!/usr/bin/python3
"""Peer figure of bench_slice_step: VTK cuts the same axial slice.

Usage: vtk_slice_step.py VOLUME.raw NX NY NZ DX DY DZ CENTRE WIDTH
VOLUME.raw holds little-endian int16, x fastest. Prints "cut_xy seconds": the
best of several one-step moves of a vtkImageReslice axial cut followed by
vtkImageMapToWindowLevelColors (RGBA), each at the next index as a drag moves it.
"""

import sys
import time

import numpy as np
import vtk
from vtk.util import numpy_support


def main():
    path = sys.argv[1]
    nx, ny, nz = map(int, sys.argv[2:5])
    dx, dy, dz = map(float, sys.argv[5:8])
    centre, width = map(float, sys.argv[8:10])
    volume = np.fromfile(path, dtype="<i2", count=nx * ny * nz).reshape(nz, ny, nx)
    image = vtk.vtkImageData()
    image.SetDimensions(nx, ny, nz)
    image.SetSpacing(dx, dy, dz)
    image.GetPointData().SetScalars(
        numpy_support.numpy_to_vtk(volume.ravel(), deep=True, array_type=vtk.VTK_SHORT))
    reslice = vtk.vtkImageReslice()
    reslice.SetInputData(image)
    reslice.SetOutputDimensionality(2)
    reslice.SetResliceAxesDirectionCosines(1, 0, 0, 0, 1, 0, 0, 0, 1)
    reslice.SetInterpolationModeToNearestNeighbor()
    mapper = vtk.vtkImageMapToWindowLevelColors()
    mapper.SetInputConnection(reslice.GetOutputPort())
    mapper.SetWindow(width)
    mapper.SetLevel(centre)
    mapper.SetOutputFormatToRGBA()
    best = None
    for k in range(20):
        reslice.SetResliceAxesOrigin(0.0, 0.0, (nz // 2 + k) * dz)
        t0 = time.perf_counter()
        mapper.Update()
        t = time.perf_counter() - t0
        best = t if best is None or t < best else best
    print("cut_xy %.9f" % best)


if __name__ == "__main__":
    main()
