#!/usr/bin/python3
"""Peer figures of bench_curve_drag: one drag step of the dental curve done with VTK.

Usage: vtk_curve_drag.py VOLUME.raw NX NY NZ DX DY DZ POINTS.txt

POINTS.txt holds the control points of the arch ("x y" in millimetres, one a line)
and, on its first line, "columns W": the panoramic image's width. A control-point
step moves the third point by half a millimetre, a whole-curve step every point;
then it fits a cardinal spline (vtkCardinalSpline), spreads W columns along it and
samples every column at every plane with vtkProbeFilter (trilinear), as the
panoramic image's fast mode does. Prints "point_step MEDIAN MIN THREADS" and
"curve_step MEDIAN MIN THREADS" in seconds, with VTK's SMP thread count.
"""

import sys
import time

import numpy as np
import vtk
from vtk.util import numpy_support

RUNS = 15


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

    def step(shift, whole):
        sx, sy = vtk.vtkCardinalSpline(), vtk.vtkCardinalSpline()
        for i, (x, y) in enumerate(points):
            if whole or i == 2:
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

    threads = vtk.vtkSMPTools.GetEstimatedNumberOfThreads()
    for name, whole in (("point_step", False), ("curve_step", True)):
        times = []
        for run in range(RUNS):
            start = time.perf_counter()
            step(0.5 if run % 2 else -0.5, whole)
            times.append(time.perf_counter() - start)
        print("%s %.6f %.6f %d" % (name, float(np.median(times)), min(times), threads))


if __name__ == "__main__":
    main()
