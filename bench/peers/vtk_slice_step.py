#!/usr/bin/python3
"""Peer figure of bench_slice_step: VTK cuts the same axial slice.

Usage: vtk_slice_step.py VOLUME.raw NX NY NZ DX DY DZ CENTRE WIDTH
VOLUME.raw holds little-endian int16, x fastest. Prints "cut_xy seconds": the
best of several one-step moves of a vtkImageReslice axial cut followed by
vtkImageMapToWindowLevelColors (RGBA), each at the next index as a drag moves it.
"""

import sys

import vtk

from vtk_cut import best_update, load_image, volume_args, window_colours


def main():
    path, size, spacing, centre, width = volume_args(sys.argv)
    nz, dz = size[2], spacing[2]
    reslice = vtk.vtkImageReslice()
    reslice.SetInputData(load_image(path, size, spacing))
    reslice.SetOutputDimensionality(2)
    reslice.SetResliceAxesDirectionCosines(1, 0, 0, 0, 1, 0, 0, 0, 1)
    reslice.SetInterpolationModeToNearestNeighbor()
    mapper = window_colours(reslice, centre, width)

    def move(k):
        reslice.SetResliceAxesOrigin(0.0, 0.0, (nz // 2 + k) * dz)

    print("cut_xy %.9f" % best_update(mapper, move))


if __name__ == "__main__":
    main()
