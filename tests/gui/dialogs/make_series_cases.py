#!/usr/bin/python3
"""Writes the DICOM folder that the series selection tests scan.

Usage: make_series_cases.py OUTDIR

Three series, found in this order (folders a_, b_, c_):
  a_grey   5 files, 512 columns x 256 rows, pixel spacing 0.4 (rows) / 0.5 (columns),
           thickness 1.25; density -1000 everywhere except 1500 where column >= 256 and
           row >= 128; patient "Dvořák^Jiří" in UTF-8 (ISO_IR 192); modality "CT",
           scan options "HELICAL", image type ORIGINAL\\PRIMARY\\AXIAL, creation date 20240131.
  b_broken 3 files whose middle file holds fewer pixel bytes than its rows and columns need.
  c_white  2 files, 64 x 64, density 3000; patient "Müller^Jürgen" in Latin-1
           (ISO_IR 100); no Modality tag, an empty ScanOptions tag, no image type.
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tools"))
from make_dicom_cases import dataset, save  # noqa: E402


def grey(out):
    pixels = np.full((256, 512), -1000)
    pixels[128:, 256:] = 1500
    for k in range(5):
        ds = dataset(pixels, "grey", k, position=(0.0, 0.0, 1.25 * k), spacing=("0.4", "0.5"),
                     thickness="1.25", SpecificCharacterSet="ISO_IR 192",
                     PatientName="Dvořák^Jiří", ScanOptions="HELICAL",
                     ImageType=["ORIGINAL", "PRIMARY", "AXIAL"], InstanceCreationDate="20240131")
        save(ds, os.path.join(out, "a_grey"), "img%02d.dcm" % k)


def broken(out):
    folder = os.path.join(out, "b_broken")
    for k in range(3):
        ds = dataset(np.full((32, 32), 100), "broken", k, position=(0.0, 0.0, float(k)))
        if k == 1:
            ds.PixelData = ds.PixelData[:1000]
        save(ds, folder, "img%02d.dcm" % k)


def white(out):
    for k in range(2):
        ds = dataset(np.full((64, 64), 3000), "white", k, position=(0.0, 0.0, 2.0 * k),
                     spacing=("1", "1"), thickness="2", SpecificCharacterSet="ISO_IR 100",
                     PatientName="Müller^Jürgen", Modality=None, ScanOptions="")
        save(ds, os.path.join(out, "c_white"), "img%02d.dcm" % k)


def main():
    out = sys.argv[1]
    grey(out)
    broken(out)
    white(out)


if __name__ == "__main__":
    main()
