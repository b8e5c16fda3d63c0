#!/usr/bin/python3
"""VTK's quadric decimation of a mesh read from a binary STL file, timed alone.

Usage: vtk_decimation.py MESH.stl REDUCTION REPETITIONS
The mesh is read once (vtkSTLReader, which merges coincident corners). One
untimed run warms the filter, then REPETITIONS runs are timed, each on the same
input with only the filter's Update() inside the clock. Prints:
  threads N                  the filter's threads (vtkQuadricDecimation is serial)
  input TRIANGLES POINTS     the mesh as read
  run WALL CPU TRIANGLES     one line per timed run, seconds
"""

import sys
import time

import vtk


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    path, reduction, repetitions = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
    reader = vtk.vtkSTLReader()
    reader.SetFileName(path)
    reader.Update()
    mesh = reader.GetOutput()
    if mesh.GetNumberOfCells() == 0:
        sys.exit("no triangles in %s" % path)
    print("threads 1", flush=True)
    print("input %d %d" % (mesh.GetNumberOfCells(), mesh.GetNumberOfPoints()), flush=True)
    for k in range(repetitions + 1):
        decimate = vtk.vtkQuadricDecimation()
        decimate.SetInputData(mesh)
        decimate.SetTargetReduction(reduction)
        start, cpu = time.perf_counter(), time.process_time()
        decimate.Update()
        seconds, cpu = time.perf_counter() - start, time.process_time() - cpu
        if k > 0:
            print("run %.6f %.6f %d" % (seconds, cpu, decimate.GetOutput().GetNumberOfCells()),
                  flush=True)
        del decimate


if __name__ == "__main__":
    main()
