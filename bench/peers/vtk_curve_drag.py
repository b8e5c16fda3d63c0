#!/usr/bin/python3
"""Peer figure of bench_curve_drag: one drag step of a control point done with VTK.

Usage: vtk_curve_drag.py VOLUME.raw NX NY NZ DX DY DZ POINTS.txt

POINTS.txt holds the control points of the arch ("x y" in millimetres, one a line)
and, on its first line, "columns W": the panoramic image's width. One step moves
the third point by half a millimetre, fits a cardinal spline (vtkCardinalSpline,
64 samples), spreads W columns along it and samples every column at every plane
with vtkProbeFilter (trilinear), as the panoramic image's fast mode does. Prints
"drag_step seconds", the best of the runs.
"""

import sys
import time

import numpy as np
import vtk
from vtk.util import numpy_support

RUNS = 7


def main():
    if len(sys.argv) != 9:
        sys.exit(__doc__)
    nx, ny, nz = map(int, sys.argv[2:5])
    dx, dy, dz = map(float, sys.argv[5:8])
    voxels = np.fromfile(sys.argv[1], dtype="<i2")
    if voxels.size != nx * ny * nz:
        sys.exit("volume holds %d voxels, expected %d" % (voxels.size, nx * ny * nz))
    with open(sys.argv[8]) as f:
        columns = int(f.readline().split()[1])
        points = [tuple(map(float, line.split())) for line in f if line.strip()]
    image = vtk.vtkImageData()
    image.SetDimensions(nx, ny, nz)
    image.SetSpacing(dx, dy, dz)
    image.GetPointData().SetScalars(numpy_support.numpy_to_vtk(voxels, deep=True))

    def step(shift):
        sx, sy = vtk.vtkCardinalSpline(), vtk.vtkCardinalSpline()
        for i, (x, y) in enumerate(points):
            if i == 2:
                x += shift
            sx.AddPoint(i, x)
            sy.AddPoint(i, y)
        n = len(points) - 1
        t = np.linspace(0.0, n, columns)
        xs = np.array([sx.Evaluate(v) for v in t])
        ys = np.array([sy.Evaluate(v) for v in t])
        zs = np.arange(nz) * dz
        grid = np.empty((nz * columns, 3))
        grid[:, 0] = np.tile(xs, nz)
        grid[:, 1] = np.tile(ys, nz)
        grid[:, 2] = np.repeat(zs, columns)
        pts = vtk.vtkPoints()
        pts.SetData(numpy_support.numpy_to_vtk(grid, deep=True))
        poly = vtk.vtkPolyData()
        poly.SetPoints(pts)
        probe = vtk.vtkProbeFilter()
        probe.SetInputData(poly)
        probe.SetSourceData(image)
        probe.Update()
        return probe.GetOutput()

    fastest = None
    for run in range(RUNS):
        start = time.perf_counter()
        step(0.5 if run % 2 else -0.5)
        seconds = time.perf_counter() - start
        fastest = seconds if fastest is None else min(fastest, seconds)
    print("drag_step %.6f" % fastest)


if __name__ == "__main__":
    main()
