#!/usr/bin/python3
"""Runs VTK's anisotropic diffusion (faces only) on a raw int16 volume.

Usage: vtk_diffusion.py IN.raw NX NY NZ ITERATIONS THRESHOLD [OUT.raw]
Prints the seconds spent in the filter alone (reading and conversion excluded).
"""

import sys
import time

import numpy as np
import vtk
from vtk.util import numpy_support


def main():
    if len(sys.argv) not in (7, 8):
        sys.exit(__doc__)
    path, nx, ny, nz, iterations, threshold = sys.argv[1], *map(int, sys.argv[2:6]), float(sys.argv[6])
    voxels = np.fromfile(path, dtype="<i2")
    if voxels.size != nx * ny * nz:
        sys.exit("%s holds %d voxels, expected %d" % (path, voxels.size, nx * ny * nz))
    image = vtk.vtkImageData()
    image.SetDimensions(nx, ny, nz)
    array = numpy_support.numpy_to_vtk(voxels, deep=False, array_type=vtk.VTK_SHORT)
    image.GetPointData().SetScalars(array)

    diffusion = vtk.vtkImageAnisotropicDiffusion3D()
    diffusion.SetInputData(image)
    diffusion.FacesOn()
    diffusion.EdgesOff()
    diffusion.CornersOff()
    diffusion.SetNumberOfIterations(iterations)
    diffusion.SetDiffusionThreshold(threshold)
    diffusion.SetDiffusionFactor(1.0)
    start = time.perf_counter()
    diffusion.Update()
    seconds = time.perf_counter() - start
    if len(sys.argv) == 8:
        out = numpy_support.vtk_to_numpy(diffusion.GetOutput().GetPointData().GetScalars())
        out.astype("<i2").tofile(sys.argv[7])
    print("%.6f" % seconds)


if __name__ == "__main__":
    main()
