#!/usr/bin/python3
"""Peer figures of bench_volume_rendering: VTK's vtkGPUVolumeRayCastMapper.

Usage: vtk_volume_rendering.py VOLUME.raw NX NY NZ DX DY DZ WIDTH HEIGHT FRAMES

VOLUME.raw holds little-endian int16, x fastest. The volume is rendered off screen
into a WIDTH x HEIGHT window from the front (along +y, z up, 30 degree view angle,
the volume's x-z extent filling 90 % of the view), as bench_volume_rendering does.
For each rendering mode and quality level the mapper samples as the renderer does:
a ray step of half a prepared voxel and the renderer's ray-cast image size
(vtkGPUVolumeRayCastMapper's image sample distance). Prints one line per case:
"frame_<mode>_q<level> <least> <median seconds of FRAMES frames>", then
"renderer <GL renderer string>".
"""

import math
import statistics
import sys
import time

import numpy as np
import vtk
from vtk.util import numpy_support

# Downsampling factor and ray-cast image limit of the renderer's quality levels.
QUALITY = [(0.25, 128), (0.25, 256), (0.5, 512), (1.0, 1024)]


def hu(entry):
    """Density of a colour-table entry (the renderer maps [-1500, 7000] HU onto 4096)."""
    return entry / 4096.0 * 8500.0 - 1500.0


# Knots (entry: r, g, b, transparency) of the tables each mode is timed with.
TABLES = {
    "xray": [(0, 0, 0, 0, 1), (605, 0, 0, 0, 1), (606, .043, .071, .102, 1), (4095, 1, 1, 1, 0)],
    "mip": [(0, 0, 0, 0, 1), (712, 0, 0, 0, 1), (2185, .988, .988, .988, 0), (4095, 1, 1, 1, 0)],
    "shaded": [(0, 0, 0, 0, 1), (291, 0, 0, 0, 1), (530, .988, 0, 0, .966),
               (742, .953, .969, .02, .966), (915, .082, .98, 0, .949),
               (1120, .529, 1, .953, .829), (1687, .788, .843, 1, 0), (4095, .008, .027, .98, 0)],
    "surface": [(0, 0, 0, 0, 1), (705, 0, 0, 0, 1), (706, .38, .259, .067, 1), (1104, 1, 1, 1, 0),
                (4095, 1, 1, 1, 0)],
}
TABLES["additive"] = TABLES["mip"]


def transfer(knots):
    colour = vtk.vtkColorTransferFunction()
    opacity = vtk.vtkPiecewiseFunction()
    for entry, r, g, b, transparency in knots:
        colour.AddRGBPoint(hu(entry), r, g, b)
        opacity.AddPoint(hu(entry), 1.0 - transparency)
    return colour, opacity


def main():
    if len(sys.argv) != 11:
        sys.exit(__doc__)
    path = sys.argv[1]
    nx, ny, nz = map(int, sys.argv[2:5])
    dx, dy, dz = map(float, sys.argv[5:8])
    width, height, frames = map(int, sys.argv[8:11])
    voxels = np.fromfile(path, dtype="<i2")
    if voxels.size != nx * ny * nz:
        sys.exit("%s holds %d voxels, expected %d" % (path, voxels.size, nx * ny * nz))
    image = vtk.vtkImageData()
    image.SetDimensions(nx, ny, nz)
    image.SetSpacing(dx, dy, dz)
    image.GetPointData().SetScalars(
        numpy_support.numpy_to_vtk(voxels, deep=False, array_type=vtk.VTK_SHORT))

    mapper = vtk.vtkGPUVolumeRayCastMapper()
    mapper.SetInputData(image)
    mapper.SetAutoAdjustSampleDistances(False)
    mapper.SetLockSampleDistanceToInputSpacing(False)
    prop = vtk.vtkVolumeProperty()
    prop.SetInterpolationTypeToLinear()
    volume = vtk.vtkVolume()
    volume.SetMapper(mapper)
    volume.SetProperty(prop)

    renderer = vtk.vtkRenderer()
    renderer.AddVolume(volume)
    window = vtk.vtkRenderWindow()
    window.SetOffScreenRendering(1)
    window.SetSize(width, height)
    window.AddRenderer(renderer)

    camera = renderer.GetActiveCamera()
    centre = (nx * dx / 2, ny * dy / 2, nz * dz / 2)
    half = max(nx * dx, nz * dz) / 2 / 0.9
    distance = half / math.tan(math.radians(15)) + ny * dy / 2
    camera.SetViewAngle(30)
    camera.SetFocalPoint(*centre)
    camera.SetPosition(centre[0], centre[1] - distance, centre[2])
    camera.SetViewUp(0, 0, 1)
    renderer.ResetCameraClippingRange()

    blend = {"xray": mapper.SetBlendModeToAdditive, "mip": mapper.SetBlendModeToMaximumIntensity,
             "shaded": mapper.SetBlendModeToComposite, "additive": mapper.SetBlendModeToComposite,
             "surface": mapper.SetBlendModeToComposite}
    shade = {"xray": False, "mip": False, "shaded": True, "additive": False, "surface": True}
    for level, (factor, limit) in enumerate(QUALITY):
        # The renderer's ray step: half a voxel of the prepared (downsampled) volume.
        mapper.SetSampleDistance(0.5 * min(dx, dy, dz) / factor)
        mapper.SetImageSampleDistance(max(width, height) / min(limit, max(width, height)))
        for mode in ["xray", "mip", "shaded", "additive", "surface"]:
            blend[mode]()
            colour, opacity = transfer(TABLES[mode])
            prop.SetColor(colour)
            prop.SetScalarOpacity(opacity)
            prop.SetShade(shade[mode])
            window.Render()  # uploads and compiles once
            window.WaitForCompletion()
            times = []
            for _ in range(frames):
                start = time.perf_counter()
                window.Render()
                window.WaitForCompletion()
                times.append(time.perf_counter() - start)
            print("frame_%s_q%d %.6f %.6f" % (mode, level, min(times), statistics.median(times)),
                  flush=True)
    print("renderer %s" % window.ReportCapabilities().split("OpenGL renderer string:")[-1]
          .splitlines()[0].strip(), flush=True)


if __name__ == "__main__":
    main()
