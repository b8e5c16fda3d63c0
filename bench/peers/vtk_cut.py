"""What the slice-cutting peers share: the raw volume as VTK image data, the
window colours behind a reslice, and the best time of a run of one-step moves.

The first arguments of each peer are VOLUME.raw NX NY NZ DX DY DZ CENTRE WIDTH;
VOLUME.raw holds little-endian int16, x fastest.
"""

import time

import numpy as np
import vtk
from vtk.util import numpy_support


def volume_args(argv):
    """(path, (nx, ny, nz), (dx, dy, dz), centre, width) from the first arguments."""
    return (argv[1], tuple(map(int, argv[2:5])), tuple(map(float, argv[5:8])),
            float(argv[8]), float(argv[9]))


def load_image(path, size, spacing):
    """The int16 voxels of the raw file as vtkImageData of that size and spacing."""
    nx, ny, nz = size
    volume = np.fromfile(path, dtype="<i2", count=nx * ny * nz).reshape(nz, ny, nx)
    image = vtk.vtkImageData()
    image.SetDimensions(nx, ny, nz)
    image.SetSpacing(*spacing)
    image.GetPointData().SetScalars(
        numpy_support.numpy_to_vtk(volume.ravel(), deep=True, array_type=vtk.VTK_SHORT))
    return image


def window_colours(reslice, centre, width):
    """vtkImageMapToWindowLevelColors (RGBA) of the reslice's output."""
    mapper = vtk.vtkImageMapToWindowLevelColors()
    mapper.SetInputConnection(reslice.GetOutputPort())
    mapper.SetWindow(width)
    mapper.SetLevel(centre)
    mapper.SetOutputFormatToRGBA()
    return mapper


def best_update(mapper, move, steps=20):
    """The shortest mapper.Update() after move(k), for k in range(steps)."""
    best = None
    for k in range(steps):
        move(k)
        t0 = time.perf_counter()
        mapper.Update()
        t = time.perf_counter() - t0
        best = t if best is None or t < best else best
    return best
