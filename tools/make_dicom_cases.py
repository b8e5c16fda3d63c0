#!/usr/bin/python3
"""Writes the small synthetic DICOM files and series that the import tests read.

Usage: make_dicom_cases.py OUTDIR

Every case is a folder of OUTDIR. The files are written by pydicom from the
DICOM description alone; the tests state the values they expect from the
geometry written here (pixel value formulas are given per case).
"""

import os
import shutil
import sys

import warnings

import numpy as np
from pydicom.dataelem import DataElement
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

CT_IMAGE_STORAGE = "1.2.840.10008.5.1.4.1.1.2"
PYDICOM_FILES = "/usr/lib/python3/dist-packages/pydicom/data/test_files"


def uid(*parts):
    return generate_uid(entropy_srcs=["ostrada case"] + [str(p) for p in parts])


def dataset(pixels, series, index, position=(0.0, 0.0, 0.0), row=(1, 0, 0), col=(0, 1, 0),
            spacing=("0.5", "0.4"), thickness="1.0", unsigned=False, **extra):
    """A single-frame CT data set; pixels is a rows x columns array of stored values."""
    sop = uid(series, "image", index)
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = CT_IMAGE_STORAGE
    meta.MediaStorageSOPInstanceUID = sop
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.SOPClassUID = CT_IMAGE_STORAGE
    ds.SOPInstanceUID = sop
    ds.Modality = "CT"
    ds.PatientName = "Test^Case"
    ds.PatientID = "CASE01"
    ds.StudyInstanceUID = uid("study")
    ds.SeriesInstanceUID = uid(series)
    ds.SeriesNumber = 7
    ds.InstanceNumber = index + 1
    if position is not None:
        ds.ImagePositionPatient = [repr(float(v)) if np.isfinite(v) else str(v) for v in position]
    if row is not None:
        ds.ImageOrientationPatient = [str(v) for v in list(row) + list(col)]
    if spacing is not None:
        ds.PixelSpacing = list(spacing)
    if thickness is not None:
        ds.SliceThickness = thickness
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows, ds.Columns = pixels.shape[-2], pixels.shape[-1]
    ds.BitsAllocated = 16
    ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 0 if unsigned else 1
    ds.RescaleIntercept = "0"
    ds.RescaleSlope = "1"
    ds.PixelData = pixels.astype("<u2" if unsigned else "<i2").tobytes()
    for key, value in extra.items():
        if value is None:
            delattr(ds, key)
        else:
            setattr(ds, key, value)
    return ds


def save(ds, folder, name):
    os.makedirs(folder, exist_ok=True)
    ds.save_as(os.path.join(folder, name), write_like_original=False)


def ramp(rows, cols, base):
    """Pixel (x, y) = base + 10 y + x."""
    y, x = np.mgrid[0:rows, 0:cols]
    return base + 10 * y + x


def axial_series(out):
    # 6 columns x 5 rows, planes at z = 0, 1.25, 2.5, 3.75; plane k holds 100 k + 10 y + x.
    # File names run against the positions so that ordering must come from the geometry.
    for k in range(4):
        ds = dataset(ramp(5, 6, 100 * k), "axial", k, position=(-10.0, 20.0, 1.25 * k),
                     thickness="1.25")
        save(ds, os.path.join(out, "axial"), "f%d.dcm" % (9 - k))


def odd_name_series(out):
    # The axial series once more, one file named by bytes that are not UTF-8.
    folder = os.path.join(out, "oddname")
    shutil.copytree(os.path.join(out, "axial"), folder)
    os.rename(os.path.join(folder, "f9.dcm").encode(), os.path.join(folder.encode(), b"caf\xe9.dcm"))


def gap_series(out):
    # Planes at z = 0, 1, 2, 4, 5 holding 100 z: plane 3 is missing.
    for k, z in enumerate([0, 1, 2, 4, 5]):
        ds = dataset(np.full((3, 4), 100 * z), "gap", k, position=(0, 0, float(z)))
        save(ds, os.path.join(out, "gap"), "g%d.dcm" % k)


def marker_series(out, name, row, col, normal, count):
    # A 4 x 4 image per slice, 1 mm pixels and slice spacing, first pixel of
    # slice k at k * normal. Every voxel is 0 except one marker of 1000 at
    # column 1, row 2 of slice 3, i.e. at patient 1 * row + 2 * col + 3 * normal.
    for k in range(count):
        pixels = np.zeros((4, 4))
        if k == 3:
            pixels[2, 1] = 1000
        position = tuple(k * n for n in normal)
        ds = dataset(pixels, name, k, position=position, row=row, col=col,
                     spacing=("1", "1"), thickness="1")
        save(ds, os.path.join(out, name), "s%02d.dcm" % k)


def multiframe(out, name, frames, positions):
    # Frame k holds 1000 + k everywhere; the per-frame positions are listed in frame order.
    pixels = np.stack([np.full((3, 3), 1000 + k) for k in range(frames)])
    ds = dataset(pixels, name, 0, position=None)
    ds.NumberOfFrames = frames
    per_frame = []
    for z in positions:
        item = Dataset()
        plane = Dataset()
        plane.ImagePositionPatient = ["0", "0", repr(float(z))]
        item.PlanePositionSequence = Sequence([plane])
        per_frame.append(item)
    ds.PerFrameFunctionalGroupsSequence = Sequence(per_frame)
    save(ds, os.path.join(out, name), "multi.dcm")


def pixel_cases(out):
    folder = os.path.join(out, "pixels")
    # Unsigned data above 32767: 40000 and 7001 must clamp to 7000, not wrap to negative.
    save(dataset(np.array([[40000, 7001, 100, 0]]), "pixels", 0, unsigned=True), folder,
         "unsigned.dcm")
    save(dataset(np.array([[7001, -1024, -2000, 5]]), "pixels", 1), folder, "signed.dcm")
    # Stored 0..3 with intercept -1024.
    ds = dataset(np.array([[0, 1024, 2048, 3]]), "pixels", 2, unsigned=True, RescaleIntercept="-1024")
    save(ds, folder, "rescaled.dcm")
    ds = dataset(np.array([[1, 2, 3, 4]]), "pixels", 3)
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
    ds.PixelData = np.array([[1, 2, 3, 4]], dtype=np.uint8).tobytes()
    save(ds, folder, "eightbit.dcm")
    # 32-bit data go through DCMTK's own modality transformation.
    ds = dataset(np.array([[1, 2, 3, 4]]), "pixels", 5)
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = 32, 32, 31
    ds.PixelData = np.array([[100000, -5, -3000, 42]], dtype="<i4").tobytes()
    save(ds, folder, "wide32.dcm")
    # Pixel data shorter than rows x columns: declared 4 x 4, holds 4 values.
    ds = dataset(np.array([[1, 2, 3, 4]]), "pixels", 4)
    ds.Rows = 4
    save(ds, folder, "short.dcm")


def tag_cases(out):
    folder = os.path.join(out, "tags")
    px = np.zeros((2, 2))
    save(dataset(px, "tags", 0, PatientName=None), folder, "no_name.dcm")
    save(dataset(px, "tags", 1, PatientName=""), folder, "empty_name.dcm")
    save(dataset(px, "tags", 2, Modality=None, spacing=None, thickness=None), folder,
         "defaults.dcm")
    save(dataset(px, "tags", 3, WindowCenter="40.7", WindowWidth="-40.5",
                 ImageType=["DERIVED", "SECONDARY", "AXIAL"]), folder, "window.dcm")
    save(dataset(px, "tags", 4, position=None), folder, "no_position.dcm")
    save(dataset(px, "tags", 5, row=None), folder, "no_orientation.dcm")
    ds = dataset(px, "tags", 6, SpecificCharacterSet="ISO_IR 100")
    ds.PatientName = "M\u00fcller^J\u00f6rg"
    ds.StudyDescription = "Kiefer \u00e4u\u00dferst"
    save(ds, folder, "latin1.dcm")
    ds = dataset(px, "tags", 7, SpecificCharacterSet="ISO_IR 192")
    ds.PatientName = "\u0160t\u011bp\u00e1n^\u017delva"
    save(ds, folder, "utf8.dcm")
    # No character set, bytes that are not UTF-8: read as ISO-8859-1.
    ds = dataset(px, "tags", 8)
    ds.add(DataElement(0x00100010, "PN", b"Gr\xfcn^Eva"))
    save(ds, folder, "raw_latin1.dcm")


def bad_geometry(out):
    folder = os.path.join(out, "badgeom")
    px = np.zeros((2, 2))
    cases = {
        "zero_row": dict(row=(0, 0, 0)),
        "zero_col": dict(col=(0, 0, 0)),
        "nan_spacing": dict(spacing=("nan", "0.5")),
        "neg_spacing": dict(spacing=("0.5", "-0.5")),
        "zero_thickness": dict(thickness="0"),
        "inf_thickness": dict(thickness="inf"),
        "inf_position": dict(position=(0.0, float("inf"), 0.0)),
    }
    for i, (name, kwargs) in enumerate(sorted(cases.items())):
        # Each case is its own one-file series so that its import stands alone.
        save(dataset(px, "bad_" + name, i, **kwargs), os.path.join(folder, name), "x.dcm")


def position_series(out, name, positions, thickness="1.0"):
    # Plane k holds 100 k + 1 everywhere.
    for k, z in enumerate(positions):
        save(dataset(np.full((2, 3), 100 * k + 1), name, k, position=(0, 0, float(z)), thickness=thickness),
             os.path.join(out, name), "p%d.dcm" % k)


def size_series(out):
    # Planes at z = 0, 1, 2; the middle (reference) file is 4 x 3, the first
    # 3 x 2 holding 5, the last 5 x 4 holding 7.
    shapes = [((2, 3), 5), ((3, 4), 6), ((4, 5), 7)]
    for k, (shape, value) in enumerate(shapes):
        save(dataset(np.full(shape, value), "sizes", k, position=(0, 0, float(k))),
             os.path.join(out, "sizes"), "z%d.dcm" % k)


def short_pixel_series(out):
    # Three planes; the last file's pixel data stop after its first row.
    for k in range(3):
        ds = dataset(np.full((3, 4), k), "shortpix", k, position=(0, 0, float(k)))
        if k == 2:
            ds.PixelData = ds.PixelData[:8]
        save(ds, os.path.join(out, "shortpix"), "s%d.dcm" % k)


def key_cases(out):
    # Two planes at z = +5 and z = -5: the same distance from the origin.
    for k, z in enumerate([5.0, -5.0]):
        save(dataset(np.full((2, 2), 10 * k), "keys", k, position=(0, 0, z)),
             os.path.join(out, "keys"), "k%d.dcm" % k)


def cap_case(out):
    # Two clusters of three planes 1 micrometre apart, 500 mm between the clusters:
    # the median spacing asks for half a million planes.
    positions = [0, 0.001, 0.002, 500, 500.001, 500.002]
    for k, z in enumerate(positions):
        save(dataset(np.zeros((64, 64)), "cap", k, position=(0, 0, z)),
             os.path.join(out, "cap"), "c%d.dcm" % k)


def scan_tree(out):
    # Series A: 45 files spread over nested folders; series B: 2 files.
    root = os.path.join(out, "tree")
    for k in range(45):
        sub = ["", "b", os.path.join("b", "c")][k % 3]
        save(dataset(np.zeros((2, 2)), "treeA", k, position=(0, 0, float(k))),
             os.path.join(root, sub), "a%02d.dcm" % k)
    for k in range(2):
        save(dataset(np.zeros((2, 2)), "treeB", k, position=(0, 0, float(k))),
             os.path.join(root, "a"), "b%02d.dcm" % k)
    with open(os.path.join(root, "notes.txt"), "w") as f:
        f.write("not a DICOM file\n")
    with open(os.path.join(root, "a00.dcm"), "rb") as f:
        data = f.read()
    with open(os.path.join(root, "truncated.dcm"), "wb") as f:
        f.write(data[:200])
    # A link back to the top makes the tree cyclic; a FIFO would block a reader.
    os.symlink("..", os.path.join(root, "b", "loop"))
    os.mkfifo(os.path.join(root, "fifo"))


def oriented_series(out, name, odd):
    # Ten planes at z = 0..9 holding 100 z; the planes in odd carry another orientation.
    for k in range(10):
        row, col = ((0, 1, 0), (-1, 0, 0)) if k in odd else ((1, 0, 0), (0, 1, 0))
        save(dataset(np.full((2, 2), 100 * k), name, k, position=(0, 0, float(k)), row=row, col=col),
             os.path.join(out, name), "o%d.dcm" % k)


def real_files(out):
    # Real files shipped by Debian's pydicom, with the position a JPEG file lacks added.
    folder = os.path.join(out, "real")
    os.makedirs(folder, exist_ok=True)
    for name in ["CT_small.dcm", "MR_small.dcm", "MR_small_bigendian.dcm",
                 "MR_small_implicit.dcm", "MR_small_RLE.dcm", "MR_truncated.dcm",
                 "no_meta.dcm", "SC_rgb_jpeg_dcmtk.dcm"]:
        shutil.copy(os.path.join(PYDICOM_FILES, name), os.path.join(folder, name))
    import pydicom
    for name in ["JPEG-lossy.dcm", "JPGExtended.dcm"]:
        ds = pydicom.dcmread(os.path.join(PYDICOM_FILES, name))
        ds.ImagePositionPatient = ["0", "0", "0"]
        ds.save_as(os.path.join(folder, name))


def main():
    warnings.filterwarnings("ignore")  # the bad-geometry cases write invalid DS values on purpose
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    axial_series(out)
    odd_name_series(out)
    gap_series(out)
    marker_series(out, "coronal", (1, 0, 0), (0, 0, -1), (0, 1, 0), 6)
    marker_series(out, "sagittal", (0, 1, 0), (0, 0, -1), (1, 0, 0), 6)
    multiframe(out, "multiframe", 4, [30.0, 20.0, 10.0, 0.0])
    multiframe(out, "multiframe_mismatch", 4, [0.0, 1.0, 2.0])
    pixel_cases(out)
    tag_cases(out)
    bad_geometry(out)
    key_cases(out)
    size_series(out)
    short_pixel_series(out)
    position_series(out, "endslice", [0, 10, 11, 12, 13])
    position_series(out, "samepos", [4, 4, 4])
    position_series(out, "overlap", [0, 1, 2, 2.0004, 3, 4])
    position_series(out, "single", [7], thickness="2.5")
    cap_case(out)
    scan_tree(out)
    oriented_series(out, "oriented1", {4})
    oriented_series(out, "oriented2", {4, 6})
    real_files(out)


if __name__ == "__main__":
    main()
