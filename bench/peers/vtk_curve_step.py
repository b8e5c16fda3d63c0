#!/usr/bin/python3
"""Peer figure of bench_curve_step: VTK cuts a vertical oblique plane.

Usage: vtk_curve_step.py VOLUME.raw NX NY NZ DX DY DZ CENTRE WIDTH W H SX SZ
VOLUME.raw holds little-endian int16, x fastest. Prints "cut_normal seconds": the
best of several one-step moves of a W x H vtkImageReslice cut (linear
interpolation, SX x SZ mm pixels) through a vertical plane whose normal turns in
the horizontal plane as along a dental arch, followed by
vtkImageMapToWindowLevelColors (RGBA).
"""

import math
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
    w, h = map(int, sys.argv[10:12])
    sx, sz = map(float, sys.argv[12:14])
    volume = np.fromfile(path, dtype="<i2", count=nx * ny * nz).reshape(nz, ny, nx)
    image = vtk.vtkImageData()
    image.SetDimensions(nx, ny, nz)
    image.SetSpacing(dx, dy, dz)
    image.GetPointData().SetScalars(
        numpy_support.numpy_to_vtk(volume.ravel(), deep=True, array_type=vtk.VTK_SHORT))
    reslice = vtk.vtkImageReslice()
    reslice.SetInputData(image)
    reslice.SetOutputDimensionality(2)
    reslice.SetInterpolationModeToLinear()
    reslice.SetOutputSpacing(sx, sz, 1.0)
    reslice.SetOutputExtent(0, max(w, 1) - 1, 0, max(h, 1) - 1, 0, 0)
    reslice.SetOutputOrigin(-w * sx / 2.0, 0.0, 0.0)
    mapper = vtk.vtkImageMapToWindowLevelColors()
    mapper.SetInputConnection(reslice.GetOutputPort())
    mapper.SetWindow(width)
    mapper.SetLevel(centre)
    mapper.SetOutputFormatToRGBA()
    best = None
    cx, cy = nx * dx / 2.0, ny * dy / 2.0
    radius = min(cx, cy) / 2.0
    for k in range(20):
        a = 0.5 * math.pi + (k - 10) * 0.01
        # In-plane axes: across the arch (horizontal) and up; the normal along the arch.
        ux, uy = math.cos(a), math.sin(a)
        reslice.SetResliceAxesDirectionCosines(ux, uy, 0, 0, 0, 1, -uy, ux, 0)
        reslice.SetResliceAxesOrigin(cx + radius * ux, cy + radius * uy, 0.0)
        t0 = time.perf_counter()
        mapper.Update()
        t = time.perf_counter() - t0
        best = t if best is None or t < best else best
    print("cut_normal %.9f" % best)


if __name__ == "__main__":
    main()
