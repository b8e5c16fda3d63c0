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

import vtk

from vtk_cut import best_update, load_image, volume_args, window_colours


def main():
    path, size, spacing, centre, width = volume_args(sys.argv)
    w, h = map(int, sys.argv[10:12])
    sx, sz = map(float, sys.argv[12:14])
    reslice = vtk.vtkImageReslice()
    reslice.SetInputData(load_image(path, size, spacing))
    reslice.SetOutputDimensionality(2)
    reslice.SetInterpolationModeToLinear()
    reslice.SetOutputSpacing(sx, sz, 1.0)
    reslice.SetOutputExtent(0, max(w, 1) - 1, 0, max(h, 1) - 1, 0, 0)
    reslice.SetOutputOrigin(-w * sx / 2.0, 0.0, 0.0)
    mapper = window_colours(reslice, centre, width)
    cx, cy = size[0] * spacing[0] / 2.0, size[1] * spacing[1] / 2.0
    radius = min(cx, cy) / 2.0

    def move(k):
        a = 0.5 * math.pi + (k - 10) * 0.01
        # In-plane axes: across the arch (horizontal) and up; the normal along the arch.
        ux, uy = math.cos(a), math.sin(a)
        reslice.SetResliceAxesDirectionCosines(ux, uy, 0, 0, 0, 1, -uy, ux, 0)
        reslice.SetResliceAxesOrigin(cx + radius * ux, cy + radius * uy, 0.0)

    print("cut_normal %.9f" % best_update(mapper, move))


if __name__ == "__main__":
    main()
