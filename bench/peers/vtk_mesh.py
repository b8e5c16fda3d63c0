#!/usr/bin/python3
"""VTK's counterparts of the mesh pipeline on a raw int16 volume or an STL file.

Usage: vtk_mesh.py VOLUME.raw NX NY NZ DX DY DZ LOW SMOOTH_ITERATIONS REDUCTION STL_OUT
       vtk_mesh.py MESH.stl SMOOTH_ITERATIONS REDUCTION STL_OUT
Smoothing runs twice: with SMOOTH_ITERATIONS and with 20 iterations.
Prints one line per stage: name, wall seconds and process CPU seconds (the
filter alone) and the output's triangle count. Marching cubes uses the iso-value LOW.
"""

import os
import sys
import time

import numpy as np
import vtk
from vtk.util import numpy_support


def timed(name, algorithm):
    start, cpu = time.perf_counter(), time.process_time()
    algorithm.Update()
    seconds, cpu = time.perf_counter() - start, time.process_time() - cpu
    out = algorithm.GetOutput()
    cells = out.GetNumberOfCells() if hasattr(out, "GetNumberOfCells") else 0
    print("%s %.6f %.6f %d" % (name, seconds, cpu, cells), flush=True)
    return out


def main():
    args = sys.argv[1:]
    # OSTRADA_VTK_THREADS=N limits VTK's thread pool (its parallel filters:
    # vtkFlyingEdges3D, the smoothing); OSTRADA_VTK_SMOOTH_ONLY=1 stops after the
    # smoothing with SMOOTH_ITERATIONS.
    if os.environ.get("OSTRADA_VTK_THREADS"):
        vtk.vtkSMPTools.Initialize(int(os.environ["OSTRADA_VTK_THREADS"]))
    smooth_only = os.environ.get("OSTRADA_VTK_SMOOTH_ONLY") == "1"
    print("vtkSMPThreads %d 0 0" % vtk.vtkSMPTools.GetEstimatedNumberOfThreads(), flush=True)
    if len(args) == 11:
        path, nx, ny, nz = args[0], *map(int, args[1:4])
        dx, dy, dz, low = map(float, args[4:8])
        iterations, reduction, stl = int(args[8]), float(args[9]), args[10]
        voxels = np.fromfile(path, dtype="<i2")
        if voxels.size != nx * ny * nz:
            sys.exit("%s holds %d voxels, expected %d" % (path, voxels.size, nx * ny * nz))
        image = vtk.vtkImageData()
        image.SetDimensions(nx, ny, nz)
        image.SetSpacing(dx, dy, dz)
        image.GetPointData().SetScalars(numpy_support.numpy_to_vtk(voxels, deep=False, array_type=vtk.VTK_SHORT))
        mc = vtk.vtkMarchingCubes()
        mc.SetInputData(image)
        mc.SetValue(0, low)
        mc.ComputeNormalsOff()
        mc.ComputeGradientsOff()
        mc.ComputeScalarsOff()
        surface = timed("vtkMarchingCubes", mc)
        fe = vtk.vtkFlyingEdges3D()
        fe.SetInputData(image)
        fe.SetValue(0, low)
        fe.ComputeNormalsOff()
        fe.ComputeGradientsOff()
        fe.ComputeScalarsOff()
        timed("vtkFlyingEdges3D", fe)
    elif len(args) == 4:
        reader = vtk.vtkSTLReader()
        reader.SetFileName(args[0])
        surface = timed("vtkSTLReader(input)", reader)
        iterations, reduction, stl = int(args[1]), float(args[2]), args[3]
    else:
        sys.exit(__doc__)

    smooth = vtk.vtkWindowedSincPolyDataFilter()
    smooth.SetInputData(surface)
    smooth.SetNumberOfIterations(iterations)
    smooth.SetPassBand(0.1)
    smooth.BoundarySmoothingOff()
    smooth.FeatureEdgeSmoothingOff()
    smooth.NonManifoldSmoothingOn()
    smooth.NormalizeCoordinatesOn()
    smoothed = timed("vtkWindowedSincPolyDataFilter", smooth)
    if smooth_only:
        return
    # The same filter with 20 iterations, the setting of the published reference figure.
    smooth20 = vtk.vtkWindowedSincPolyDataFilter()
    smooth20.SetInputData(surface)
    smooth20.SetNumberOfIterations(20)
    smooth20.SetPassBand(0.1)
    smooth20.BoundarySmoothingOff()
    smooth20.FeatureEdgeSmoothingOff()
    smooth20.NonManifoldSmoothingOn()
    smooth20.NormalizeCoordinatesOn()
    timed("vtkWindowedSincPolyDataFilter(20it)", smooth20)

    decimate = vtk.vtkQuadricDecimation()
    decimate.SetInputData(smoothed)
    decimate.SetTargetReduction(reduction)
    decimated = timed("vtkQuadricDecimation", decimate)

    writer = vtk.vtkSTLWriter()
    writer.SetInputData(decimated)
    writer.SetFileName(stl)
    writer.SetFileTypeToBinary()
    start, cpu = time.perf_counter(), time.process_time()
    writer.Write()
    print("vtkSTLWriter %.6f %.6f %d" % (time.perf_counter() - start, time.process_time() - cpu,
                                          decimated.GetNumberOfCells()), flush=True)
    reader = vtk.vtkSTLReader()
    reader.SetFileName(stl)
    timed("vtkSTLReader", reader)


if __name__ == "__main__":
    main()
