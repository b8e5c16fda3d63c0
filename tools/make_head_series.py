#!/usr/bin/python3
"""Turns Debian's invesalius-examples head CT into a DICOM series.

The example project (Cranium.inv3, a gzipped tar) holds main.plist and
matrix.dat: little-endian int16 Hounsfield units in z, y, x order. Each plane
becomes one single-frame CT file written by pydicom, in the order its tags
state: rows from anterior to posterior, columns from the patient's right to
left, planes from inferior to superior. With --cbct the volume is
trilinearly upsampled to a CBCT-like grid of 512 x 512 x 432 voxels at
0.48 x 0.48 x 0.375 mm over the same extent.

Usage: make_head_series.py OUTDIR [--cbct] [--unsigned] [--raw FILE]
       [--source Cranium.inv3]

--unsigned stores the values as unsigned 16 bit with rescale intercept -1024,
as many scanners do. --raw writes the volume the series holds (int16, z, y, x,
plane 0 first) so that a test can compare an import voxel by voxel.
"""

import argparse
import os
import plistlib
import sys
import tarfile

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

DEFAULT_SOURCE = "/usr/share/doc/invesalius-examples/examples/Cranium.inv3"
CT_IMAGE_STORAGE = "1.2.840.10008.5.1.4.1.1.2"


def read_project(path):
    """Returns (volume as int16 z, y, x in the series' order; spacing x, y, z)
    of an .inv3 file."""
    with tarfile.open(path, "r:gz") as tar:
        members = {os.path.basename(m.name): m for m in tar.getmembers() if m.isfile()}
        plist = plistlib.loads(tar.extractfile(members["main.plist"]).read())
        matrix = plist["matrix"]
        if matrix["dtype"] != "int16":
            sys.exit("unexpected matrix type %s" % matrix["dtype"])
        shape = tuple(int(v) for v in matrix["shape"])
        raw = tar.extractfile(members[matrix["filename"]]).read()
    expected = shape[0] * shape[1] * shape[2] * 2
    if len(raw) != expected:
        sys.exit("matrix.dat holds %d bytes, expected %d" % (len(raw), expected))
    volume = np.frombuffer(raw, dtype="<i2").reshape(shape)
    spacing = tuple(float(v) for v in plist["spacing"])
    return to_patient_order(volume), spacing


def to_patient_order(volume):
    """The project stores its rows bottom up: the face lies in the last rows and
    the head rest in the first. The tags say that rows run from the front to the
    back, so the rows are reversed. The planes already rise from the teeth to the
    vertex; storing rows bottom up leaves the columns in the scanner's order, the
    patient's right first."""
    return np.ascontiguousarray(volume[:, ::-1, :])


def axis_weights(n_out, step_out, n_in, step_in):
    """Source indices and weights of a linear resampling along one axis."""
    pos = np.arange(n_out, dtype=np.float64) * step_out / step_in
    pos = np.clip(pos, 0.0, n_in - 1.0)
    i0 = np.floor(pos).astype(np.int64)
    i1 = np.minimum(i0 + 1, n_in - 1)
    return i0, i1, (pos - i0).astype(np.float32)


def upsample(volume, spacing, shape, new_spacing):
    """Trilinear resampling over the same extent, plane by plane."""
    nz, ny, nx = shape
    sx, sy, sz = spacing
    x0, x1, wx = axis_weights(nx, new_spacing[0], volume.shape[2], sx)
    y0, y1, wy = axis_weights(ny, new_spacing[1], volume.shape[1], sy)
    z0, z1, wz = axis_weights(nz, new_spacing[2], volume.shape[0], sz)
    out = np.empty(shape, dtype=np.int16)
    wx = wx[np.newaxis, :]
    wy = wy[:, np.newaxis]
    for k in range(nz):
        plane = (volume[z0[k]].astype(np.float32) * (1.0 - wz[k])
                 + volume[z1[k]].astype(np.float32) * wz[k])
        rows = plane[y0, :] * (1.0 - wy) + plane[y1, :] * wy
        cut = rows[:, x0] * (1.0 - wx) + rows[:, x1] * wx
        out[k] = np.rint(cut).astype(np.int16)
    return out


def write_series(volume, spacing, outdir, unsigned):
    nz, ny, nx = volume.shape
    sx, sy, sz = spacing
    os.makedirs(outdir, exist_ok=True)
    # Deterministic UIDs, so that repeated runs give the same series.
    tag = "%dx%dx%d" % (nx, ny, nz)
    study_uid = generate_uid(entropy_srcs=["ostrada head study"])
    series_uid = generate_uid(entropy_srcs=["ostrada head series", tag, str(unsigned)])
    origin_x = -(nx - 1) * sx / 2.0
    origin_y = -(ny - 1) * sy / 2.0
    for k in range(nz):
        sop_uid = generate_uid(entropy_srcs=["ostrada head image", tag, str(unsigned), str(k)])
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = CT_IMAGE_STORAGE
        meta.MediaStorageSOPInstanceUID = sop_uid
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        ds = Dataset()
        ds.file_meta = meta
        ds.is_little_endian = True
        ds.is_implicit_VR = False
        ds.SpecificCharacterSet = "ISO_IR 100"
        ds.ImageType = ["ORIGINAL", "PRIMARY", "AXIAL"]
        ds.SOPClassUID = CT_IMAGE_STORAGE
        ds.SOPInstanceUID = sop_uid
        ds.StudyDate = "20120914"
        ds.InstanceCreationDate = "20120914"
        ds.InstanceCreationTime = "151208"
        ds.Modality = "CT"
        ds.PatientName = "Cranium^Head"
        ds.PatientID = "HEAD0001"
        ds.PatientBirthDate = ""
        ds.PatientSex = "O"
        ds.SliceThickness = "%.6g" % sz
        ds.StudyInstanceUID = study_uid
        ds.SeriesInstanceUID = series_uid
        ds.StudyID = "1"
        ds.SeriesNumber = 1
        ds.InstanceNumber = k + 1
        ds.SeriesDescription = "Head %s" % tag
        ds.ImagePositionPatient = ["%.6f" % origin_x, "%.6f" % origin_y, "%.6f" % (k * sz)]
        ds.ImageOrientationPatient = ["1", "0", "0", "0", "1", "0"]
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.Rows = ny
        ds.Columns = nx
        ds.PixelSpacing = ["%.7g" % sy, "%.7g" % sx]
        ds.BitsAllocated = 16
        ds.BitsStored = 16
        ds.HighBit = 15
        ds.WindowCenter = "400"
        ds.WindowWidth = "2000"
        plane = volume[k]
        if unsigned:
            ds.PixelRepresentation = 0
            ds.RescaleIntercept = "-1024"
            ds.RescaleSlope = "1"
            stored = (plane.astype(np.int32) + 1024).clip(0, 65535).astype("<u2")
        else:
            ds.PixelRepresentation = 1
            ds.RescaleIntercept = "0"
            ds.RescaleSlope = "1"
            stored = plane.astype("<i2")
        ds.PixelData = stored.tobytes()
        ds.save_as(os.path.join(outdir, "IM%05d.dcm" % (k + 1)), write_like_original=False)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("outdir")
    parser.add_argument("--cbct", action="store_true", help="upsample to 512x512x432")
    parser.add_argument("--unsigned", action="store_true", help="unsigned pixels, intercept -1024")
    parser.add_argument("--raw", help="also write the series' volume as raw int16")
    parser.add_argument("--source", default=DEFAULT_SOURCE)
    args = parser.parse_args()
    if not os.path.exists(args.source):
        sys.exit("%s is missing: install the Debian package invesalius-examples" % args.source)
    volume, spacing = read_project(args.source)
    if args.cbct:
        new_spacing = (0.48, 0.48, 0.375)
        volume = upsample(volume, spacing, (432, 512, 512), new_spacing)
        spacing = new_spacing
    if args.unsigned:
        volume = volume.clip(-1024, None).astype(np.int16)
    write_series(volume, spacing, args.outdir, args.unsigned)
    if args.raw:
        volume.astype("<i2").tofile(args.raw)


if __name__ == "__main__":
    main()
