#!/usr/bin/python3
"""Reads an enhanced multi-frame DICOM file as its peers do and prints, one line
per frame: the frame's image position (pydicom, from the frame's plane position
functional group), then the row and column directions, the pixel spacing
(row, column), the slice thickness and the rescale slope and intercept as
nibabel's multi-frame wrapper reads them for that frame.

Usage: enhanced_peer.py FILE
"""
import sys
import warnings

import pydicom
from nibabel.nicom import dicomwrappers

warnings.filterwarnings("ignore")
ds = pydicom.dcmread(sys.argv[1])
wrapper = dicomwrappers.wrapper_from_data(ds)
orientation = wrapper.image_orient_patient  # columns: row direction, column direction
row = [float(v) for v in orientation[:, 0]]
column = [float(v) for v in orientation[:, 1]]
for frame in ds.PerFrameFunctionalGroupsSequence:
    position = [float(v) for v in frame.PlanePositionSequence[0].ImagePositionPatient]
    measures = (frame.PixelMeasuresSequence[0] if "PixelMeasuresSequence" in frame
                else ds.SharedFunctionalGroupsSequence[0].PixelMeasuresSequence[0])
    values = (frame.PixelValueTransformationSequence[0]
              if "PixelValueTransformationSequence" in frame
              else ds.SharedFunctionalGroupsSequence[0].PixelValueTransformationSequence[0])
    fields = position + row + column + [float(v) for v in measures.PixelSpacing] + [
        float(measures.SliceThickness), float(values.RescaleSlope), float(values.RescaleIntercept)]
    print(" ".join(repr(v) for v in fields))
