#!/usr/bin/env python3
"""Reads a binary STL with VTK's reader and prints: cells points xmin xmax ymin ymax zmin zmax."""
import sys

import vtk

reader = vtk.vtkSTLReader()
reader.SetFileName(sys.argv[1])
reader.Update()
out = reader.GetOutput()
b = out.GetBounds()
print(out.GetNumberOfCells(), out.GetNumberOfPoints(), *("%.6f" % x for x in b))
