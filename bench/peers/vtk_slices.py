#!/usr/bin/python3
"""Peer figures of bench_slices: VTK and numpy on the same raw voxels.

Usage: vtk_slices.py VOLUME.raw NX NY NZ DX DY DZ CENTRE WIDTH GRID.txt

VOLUME.raw holds little-endian int16, x fastest. GRID.txt (written by
bench_slices) holds the panoramic columns and the normal slice:
  line 1: "columns HALF_LENGTH_VOXELS", then one "px py nx ny" line per column
          (curve point and unit normal, in voxels);
  then "normal px py dx dy M" (the normal slice's centre, direction and width).
Prints one "name seconds" line per operation, each the best of its runs:
  cut_xy, cut_xz, cut_yz: vtkImageReslice of one plane + vtkImageMapToWindowLevelColors;
  mip_xy .. avg_yz: numpy maximum and mean along the axis;
  panoramic_fast: vtkProbeFilter (trilinear) at every column point and plane,
                  coloured by the window;
  panoramic_full: vtkProbeFilter along each column's normal over the slab, averaged;
  normal: oblique vtkImageReslice (trilinear) + window colours.
"""

import sys
import time

import numpy as np
import vtk
from vtk.util import numpy_support

RUNS = 5


def best(fn, runs=RUNS):
    fastest = None
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        seconds = time.perf_counter() - start
        fastest = seconds if fastest is None else min(fastest, seconds)
    return fastest


def main():
    if len(sys.argv) != 11:
        sys.exit(__doc__)
    path = sys.argv[1]
    nx, ny, nz = map(int, sys.argv[2:5])
    dx, dy, dz = map(float, sys.argv[5:8])
    centre, width = float(sys.argv[8]), float(sys.argv[9])
    voxels = np.fromfile(path, dtype="<i2")
    if voxels.size != nx * ny * nz:
        sys.exit("%s holds %d voxels, expected %d" % (path, voxels.size, nx * ny * nz))
    volume = voxels.reshape(nz, ny, nx)

    image = vtk.vtkImageData()
    image.SetDimensions(nx, ny, nz)
    image.SetSpacing(dx, dy, dz)
    image.GetPointData().SetScalars(
        numpy_support.numpy_to_vtk(voxels, deep=False, array_type=vtk.VTK_SHORT))

    with open(sys.argv[10]) as grid:
        head = grid.readline().split()
        count, half = int(head[1]), float(head[2])
        columns = np.array([[float(v) for v in grid.readline().split()] for _ in range(count)])
        normal = grid.readline().split()
        npx, npy, ndx, ndy = map(float, normal[1:5])
        m = int(normal[5])

    def colours(algorithm):
        mapper = vtk.vtkImageMapToWindowLevelColors()
        mapper.SetInputConnection(algorithm.GetOutputPort())
        mapper.SetWindow(width)
        mapper.SetLevel(centre)
        mapper.SetOutputFormatToRGBA()
        return mapper

    def cut(axes, extent, moving_axis, size):
        reslice = vtk.vtkImageReslice()
        reslice.SetInputData(image)
        reslice.SetOutputDimensionality(2)
        reslice.SetResliceAxesDirectionCosines(*axes)
        reslice.SetInterpolationModeToNearestNeighbor()
        mapper = colours(reslice)
        state = {"k": 0}

        def run():
            # A new position each run, as a slider would move it.
            state["k"] = (state["k"] + 7) % size
            origin = [0.0, 0.0, 0.0]
            origin[moving_axis] = state["k"] * (dx, dy, dz)[moving_axis]
            reslice.SetResliceAxesOrigin(*origin)
            mapper.Update()

        return best(run)

    results = {}
    results["cut_xy"] = cut((1, 0, 0, 0, 1, 0, 0, 0, 1), None, 2, nz)
    results["cut_xz"] = cut((1, 0, 0, 0, 0, 1, 0, -1, 0), None, 1, ny)
    results["cut_yz"] = cut((0, 1, 0, 0, 0, 1, 1, 0, 0), None, 0, nx)

    for name, axis in (("xy", 0), ("xz", 1), ("yz", 2)):
        results["mip_" + name] = best(lambda: volume.max(axis=axis), 3)
        results["avg_" + name] = best(lambda: volume.mean(axis=axis, dtype=np.float64), 3)

    # Panoramic grids in millimetres: every column point on every plane.
    zs = np.arange(nz, dtype=np.float64) * dz

    def probe(points_mm):
        pts = vtk.vtkPoints()
        pts.SetData(numpy_support.numpy_to_vtk(points_mm, deep=True))
        poly = vtk.vtkPolyData()
        poly.SetPoints(pts)
        probe_filter = vtk.vtkProbeFilter()
        probe_filter.SetInputData(poly)
        probe_filter.SetSourceData(image)
        return probe_filter

    px, py = columns[:, 0] * dx, columns[:, 1] * dy
    fast = np.empty((nz * count, 3))
    fast[:, 0] = np.tile(px, nz)
    fast[:, 1] = np.tile(py, nz)
    fast[:, 2] = np.repeat(zs, count)
    fast_probe = probe(fast)
    lut = vtk.vtkWindowLevelLookupTable()
    lut.SetWindow(width)
    lut.SetLevel(centre)
    lut.Build()

    def run_fast():
        fast_probe.Modified()
        fast_probe.Update()
        values = fast_probe.GetOutput().GetPointData().GetScalars()
        lut.MapScalars(values, vtk.VTK_COLOR_MODE_DEFAULT, -1)

    results["panoramic_fast"] = best(run_fast)

    steps = np.arange(-int(half), int(half) + 1, dtype=np.float64)
    k = steps.size
    slab = np.empty((nz, count, k, 3))
    slab[..., 0] = (columns[None, :, None, 0] + steps[None, None, :] * columns[None, :, None, 2]) * dx
    slab[..., 1] = (columns[None, :, None, 1] + steps[None, None, :] * columns[None, :, None, 3]) * dy
    slab[..., 2] = zs[:, None, None]
    slab_probe = probe(slab.reshape(-1, 3))

    def run_full():
        slab_probe.Modified()
        slab_probe.Update()
        values = numpy_support.vtk_to_numpy(slab_probe.GetOutput().GetPointData().GetScalars())
        values.reshape(nz, count, k).mean(axis=2)

    results["panoramic_full"] = best(run_full, 3)

    # The normal slice: x along the curve normal, y along z, centred on the curve point.
    oblique = vtk.vtkImageReslice()
    oblique.SetInputData(image)
    oblique.SetOutputDimensionality(2)
    oblique.SetResliceAxesDirectionCosines(ndx, ndy, 0, 0, 0, 1, ndy, -ndx, 0)
    oblique.SetResliceAxesOrigin(npx * dx, npy * dy, 0)
    oblique.SetInterpolationModeToLinear()
    spacing = min(dx, dy)
    oblique.SetOutputSpacing(spacing, dz, 1)
    oblique.SetOutputOrigin(-m / 2 * spacing, 0, 0)
    oblique.SetOutputExtent(0, m - 1, 0, nz - 1, 0, 0)
    normal_colours = colours(oblique)

    def run_normal():
        oblique.Modified()
        normal_colours.Update()

    results["normal"] = best(run_normal)

    for name, seconds in results.items():
        print("%s %.6f" % (name, seconds))


if __name__ == "__main__":
    main()
