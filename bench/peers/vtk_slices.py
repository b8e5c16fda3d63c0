#!/usr/bin/python3
"""Peer figures of bench_slices: VTK and numpy on the same raw voxels.

Usage: vtk_slices.py VOLUME.raw NX NY NZ DX DY DZ CENTRE WIDTH GRID.txt

VOLUME.raw holds little-endian int16, x fastest. GRID.txt (written by
bench_slices) holds the panoramic columns and the normal slice:
  line 1: "columns HALF_LENGTH_VOXELS", then one "px py nx ny" line per column
          (curve point and unit normal, in voxels);
  then "normal px py dx dy M" (the normal slice's centre, direction and width).
Prints one "name median_seconds min_seconds threads" line per operation:
  cut_xy, cut_xz, cut_yz: vtkImageReslice of one plane + vtkImageMapToWindowLevelColors;
  mip_xy .. avg_yz: numpy maximum and mean along the axis;
  panoramic_fast: numpy, the same in-plane bilinear sample at every column point on
                  every plane, coloured by the window;
  panoramic_full: numpy, the same nearest-voxel gather along each column's normal
                  over the slab on every plane, averaged, coloured by the window;
  panoramic_fast_probe, panoramic_full_probe: vtkProbeFilter (trilinear) on the same
                  points, for reference: a generic probe does more work per point;
  normal: oblique vtkImageReslice (trilinear) + window colours.
numpy and the probe filter run on one thread; vtkImageReslice on VTK's threads.
Run the benchmark under "taskset -c 0" for one core on both sides.
"""

import sys
import time

import numpy as np
import vtk
from vtk.util import numpy_support

from vtk_cut import window_colours

RUNS = 5


def best(fn, runs=RUNS):
    """Median and minimum seconds of the runs, after one untimed warm run."""
    fn()
    seconds = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        seconds.append(time.perf_counter() - start)
    return float(np.median(seconds)), min(seconds)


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
        return window_colours(algorithm, centre, width)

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
        results["mip_" + name] = best(lambda: volume.max(axis=axis))
        results["avg_" + name] = best(lambda: volume.mean(axis=axis, dtype=np.float64))

    planes = volume.reshape(nz, ny * nx)
    low = centre - width / 2.0

    def window_values(values):
        return np.clip((values - low) * (255.0 / width), 0, 255).astype(np.uint8)

    # The program's fast panoramic: per column the in-plane bilinear weights, the
    # same on every plane.
    cx = np.clip(columns[:, 0], 0, nx - 1.000001)
    cy = np.clip(columns[:, 1], 0, ny - 1.000001)
    x0, y0 = np.floor(cx).astype(np.int64), np.floor(cy).astype(np.int64)
    fx, fy = cx - x0, cy - y0
    x1, y1 = np.minimum(x0 + 1, nx - 1), np.minimum(y0 + 1, ny - 1)
    corners = [(y0 * nx + x0, (1 - fx) * (1 - fy)), (y0 * nx + x1, fx * (1 - fy)),
               (y1 * nx + x0, (1 - fx) * fy), (y1 * nx + x1, fx * fy)]

    def run_gather_fast():
        out = np.zeros((nz, count))
        for offsets, weights in corners:
            out += planes[:, offsets] * weights
        window_values(out)

    results["panoramic_fast"] = best(run_gather_fast)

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

    results["panoramic_fast_probe"] = best(run_fast)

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

    results["panoramic_full_probe"] = best(run_full, 3)

    # The program's full panoramic: the voxels along each column's normal over
    # the slab, nearest voxel, the same line on every plane, averaged.
    line_x = np.clip(np.trunc(columns[:, None, 0] + steps[None, :] * columns[:, None, 2]), 0, nx - 1)
    line_y = np.clip(np.trunc(columns[:, None, 1] + steps[None, :] * columns[:, None, 3]), 0, ny - 1)
    line = (line_y * nx + line_x).astype(np.int64)

    def run_gather_full():
        sums = planes[:, line.ravel()].reshape(nz, count, k).sum(axis=2, dtype=np.int32)
        window_values(sums // k)

    results["panoramic_full"] = best(run_gather_full)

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

    reslice_threads = vtk.vtkMultiThreader.GetGlobalDefaultNumberOfThreads()
    for name, (median, fastest) in results.items():
        threads = reslice_threads if name.startswith("cut_") or name == "normal" else 1
        print("%s %.6f %.6f %d" % (name, median, fastest, threads))


if __name__ == "__main__":
    main()
