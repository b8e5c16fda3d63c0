#!/usr/bin/env python3
"""Decimates ORIGINAL.stl with VTK's quadric decimation to the triangle count of
OURS.stl and measures both results against the original surface.

Usage: decimation_peer.py ORIGINAL.stl OURS.stl
Prints two lines, 'vtk' then 'ours': triangles, relative volume change, mean and
maximum distance of the original's vertices from the result's surface (a
decimation that keeps some of the original vertices lies on the original
surface there, so only this direction tells how far it strays)."""
import sys

import vtk


def read(path):
    reader = vtk.vtkSTLReader()
    reader.SetFileName(path)
    reader.Update()
    clean = vtk.vtkCleanPolyData()  # STL repeats the corners of every triangle
    clean.SetInputConnection(reader.GetOutputPort())
    clean.Update()
    return clean.GetOutput()


def volume(mesh):
    mass = vtk.vtkMassProperties()
    mass.SetInputData(mesh)
    mass.Update()
    return mass.GetVolume()


def measure(name, original, result):
    distance = vtk.vtkImplicitPolyDataDistance()
    distance.SetInput(result)
    points = original.GetPoints()
    d = [abs(distance.EvaluateFunction(points.GetPoint(i))) for i in range(points.GetNumberOfPoints())]
    change = abs(volume(result) - volume(original)) / volume(original)
    print(name, result.GetNumberOfCells(), "%.6g" % change, "%.6g" % (sum(d) / len(d)), "%.6g" % max(d))


original = read(sys.argv[1])
ours = read(sys.argv[2])
decimate = vtk.vtkQuadricDecimation()
decimate.SetInputData(original)
decimate.SetTargetReduction(1.0 - ours.GetNumberOfCells() / original.GetNumberOfCells())
decimate.Update()
measure("vtk", original, decimate.GetOutput())
measure("ours", original, ours)
