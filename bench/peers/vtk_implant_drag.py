#!/usr/bin/python3
"""Peer figure of bench_implant_drag: one drag step of an implant drawn with VTK.

Usage: vtk_implant_drag.py VOLUME.raw NX NY NZ DX DY DZ CENTRE WIDTH SIZE IMPLANTS STEP

VOLUME.raw holds little-endian int16, x fastest. Six render windows of SIZE x SIZE
pixels, as the program's six views: a 3D view with the axial, coronal and sagittal
middle slices as textured images, three slice views with their slice each, a normal
view with a vertical oblique cut across the arch and a panoramic view with a
vertical cut along it (all cut once, with window-level colours). Every window shows
IMPLANTS cylinders (4 mm wide, 11.5 mm long) standing along a dental arch, each with
its number as a billboard label. One step moves the middle cylinder and its labels
by STEP mm and renders the six windows. Prints "implant_drag MEDIAN MIN THREADS":
median and fastest step in seconds, and VTK's default thread count. With
OSTRADA_SCREENSHOT_DIR set, the six windows are saved there as PNG files.
"""

import math
import os
import sys
import time

import numpy as np
import vtk
from vtk.util import numpy_support

WARM_UP = 5
STEPS = 40
ARCH = [(0.05, 0.95), (0.23, 0.5), (0.41, 0.14), (0.59, 0.14), (0.77, 0.5), (0.95, 0.95)]


def arch_point(t, w, h):
    """Point at parameter t in [0, 1] on the polyline of the default arch."""
    s = min(max(t, 0.0), 1.0) * (len(ARCH) - 1)
    i = min(int(s), len(ARCH) - 2)
    f = s - i
    x = ARCH[i][0] + f * (ARCH[i + 1][0] - ARCH[i][0])
    y = ARCH[i][1] + f * (ARCH[i + 1][1] - ARCH[i][1])
    return x * w, y * h


def cut(image, axes, origin, extent, spacing, centre, width):
    reslice = vtk.vtkImageReslice()
    reslice.SetInputData(image)
    reslice.SetOutputDimensionality(2)
    reslice.SetResliceAxesDirectionCosines(*axes)
    reslice.SetResliceAxesOrigin(*origin)
    reslice.SetOutputExtent(0, extent[0] - 1, 0, extent[1] - 1, 0, 0)
    reslice.SetOutputSpacing(spacing[0], spacing[1], 1.0)
    reslice.SetOutputOrigin(0.0, 0.0, 0.0)
    reslice.SetInterpolationModeToLinear()
    colours = vtk.vtkImageMapToWindowLevelColors()
    colours.SetInputConnection(reslice.GetOutputPort())
    colours.SetWindow(width)
    colours.SetLevel(centre)
    colours.SetOutputFormatToRGBA()
    colours.Update()
    out = vtk.vtkImageData()
    out.DeepCopy(colours.GetOutput())
    return out


def image_actor(rgba, matrix=None):
    actor = vtk.vtkImageActor()
    actor.GetMapper().SetInputData(rgba)
    if matrix is not None:
        actor.SetUserMatrix(matrix)
    return actor


def axes_matrix(axes, origin):
    m = vtk.vtkMatrix4x4()
    for col in range(3):
        for row in range(3):
            m.SetElement(row, col, axes[3 * col + row])
        m.SetElement(col, 3, origin[col])
    return m


def main():
    if len(sys.argv) != 13:
        sys.exit(__doc__)
    path = sys.argv[1]
    nx, ny, nz = map(int, sys.argv[2:5])
    dx, dy, dz = map(float, sys.argv[5:8])
    centre, width = map(float, sys.argv[8:10])
    size, implants = int(sys.argv[10]), int(sys.argv[11])
    step = float(sys.argv[12])
    voxels = np.fromfile(path, dtype="<i2", count=nx * ny * nz)
    if voxels.size != nx * ny * nz:
        sys.exit("volume holds %d voxels, expected %d" % (voxels.size, nx * ny * nz))
    image = vtk.vtkImageData()
    image.SetDimensions(nx, ny, nz)
    image.SetSpacing(dx, dy, dz)
    image.GetPointData().SetScalars(
        numpy_support.numpy_to_vtk(voxels, deep=True, array_type=vtk.VTK_SHORT))
    W, H, D = nx * dx, ny * dy, nz * dz

    # The five cuts: axial, coronal and sagittal through the middle, the normal cut
    # across the arch's middle and a cut along the arch's front.
    planes = {
        "axial": ((1, 0, 0, 0, 1, 0, 0, 0, 1), (0, 0, D / 2), (nx, ny), (dx, dy)),
        "coronal": ((1, 0, 0, 0, 0, 1, 0, 1, 0), (0, H / 2, 0), (nx, nz), (dx, dz)),
        "sagittal": ((0, 1, 0, 0, 0, 1, 1, 0, 0), (W / 2, 0, 0), (ny, nz), (dy, dz)),
    }
    mx, my = arch_point(0.5, W, H)
    half = int(math.hypot(nx, ny) / 2)
    planes["normal"] = ((0, 1, 0, 0, 0, 1, 1, 0, 0), (mx, my - half * dx / 2, 0), (half, nz),
                        (dx, dz))
    planes["panoramic"] = ((1, 0, 0, 0, 0, 1, 0, 1, 0), (0, my, 0), (nx, nz), (dx, dz))
    cuts = {k: cut(image, *v, centre, width) for k, v in planes.items()}

    cylinder = vtk.vtkCylinderSource()
    cylinder.SetRadius(2.0)
    cylinder.SetHeight(11.5)
    cylinder.SetResolution(32)
    cylinder_mapper = vtk.vtkPolyDataMapper()
    cylinder_mapper.SetInputConnection(cylinder.GetOutputPort())
    positions = []
    for i in range(implants):
        x, y = arch_point(0.5 + (i - implants // 2) * 0.04, W, H)
        positions.append([x, y, D / 2 + 5 - 11.5 / 2])

    windows, dragged = [], []
    views = [("3d", None), ("axial", "axial"), ("coronal", "coronal"),
             ("sagittal", "sagittal"), ("panoramic", "panoramic"), ("normal", "normal")]
    for index, (name, plane) in enumerate(views):
        renderer = vtk.vtkRenderer()
        renderer.SetBackground(0, 0, 0)
        if plane is None:
            for k in ("axial", "coronal", "sagittal"):
                axes, origin = planes[k][0], planes[k][1]
                renderer.AddActor(image_actor(cuts[k], axes_matrix(axes, origin)))
        else:
            axes, origin = planes[plane][0], planes[plane][1]
            renderer.AddActor(image_actor(cuts[plane], axes_matrix(axes, origin)))
        for i, p in enumerate(positions):
            actor = vtk.vtkActor()
            actor.SetMapper(cylinder_mapper)
            actor.RotateX(90.0)
            actor.SetPosition(*p)
            actor.GetProperty().SetColor(0.8, 0.8, 0.9)
            label = vtk.vtkBillboardTextActor3D()
            label.SetInput(str(i + 1))
            label.SetPosition(p[0], p[1], p[2] + 8)
            label.GetTextProperty().SetFontSize(16)
            renderer.AddActor(actor)
            renderer.AddActor(label)
            if i == implants // 2:
                dragged.append((actor, label))
        camera = renderer.GetActiveCamera()
        if plane is None:
            camera.SetFocalPoint(W / 2, H / 2, D / 2)
            camera.SetPosition(W / 2, -2 * H, D)
            camera.SetViewUp(0, 0, 1)
            renderer.ResetCamera()
        else:
            axes, origin = planes[plane][0], planes[plane][1]
            normal = axes[6:9]
            renderer.ResetCamera()
            fp = camera.GetFocalPoint()
            camera.SetPosition(fp[0] + 500 * normal[0], fp[1] + 500 * normal[1],
                               fp[2] + 500 * normal[2])
            camera.SetViewUp(*(axes[3:6]))
            camera.ParallelProjectionOn()
            renderer.ResetCamera()
        window = vtk.vtkRenderWindow()
        window.SetSize(size, size)
        window.SetPosition((index % 3) * size, (index // 3) * size)
        window.AddRenderer(renderer)
        window.Render()
        windows.append(window)

    times = []
    offset, delta = 0.0, step
    for k in range(WARM_UP + STEPS):
        if abs(offset + delta) > 5.0:
            delta = -delta
        offset += delta
        t0 = time.perf_counter()
        for actor, label in dragged:
            x, y, z = actor.GetPosition()
            actor.SetPosition(x + delta, y, z)
            lx, ly, lz = label.GetPosition()
            label.SetPosition(lx + delta, ly, lz)
        for window in windows:
            window.Render()
        t = time.perf_counter() - t0
        if k >= WARM_UP:
            times.append(t)
    shots = os.environ.get("OSTRADA_SCREENSHOT_DIR")
    for index, window in enumerate(windows if shots else []):
        grab = vtk.vtkWindowToImageFilter()
        grab.SetInput(window)
        grab.Update()
        writer = vtk.vtkPNGWriter()
        writer.SetFileName(os.path.join(shots, "peer-implant-drag-%d.png" % index))
        writer.SetInputConnection(grab.GetOutputPort())
        writer.Write()
    times.sort()
    threads = vtk.vtkMultiThreader.GetGlobalDefaultNumberOfThreads()
    print("implant_drag %.9f %.9f %d" % (times[len(times) // 2], times[0], threads))


if __name__ == "__main__":
    main()
