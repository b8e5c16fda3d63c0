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
# A real enhanced multi-frame MR file (176 frames, positions also inside private
# sequences), shipped by Debian's python3-nibabel with its pixel data zeroed.
NIBABEL_ENHANCED = "/usr/lib/python3/dist-packages/nibabel/nicom/tests/data/philips_mprage.dcm.gz"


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


def multiframe_private(out):
    # An enhanced multi-frame file laid out as scanners write them: positions,
    # orientation, pixel measures and rescale in the functional groups, and the
    # same attributes once more inside a private sequence of every frame (with
    # other values), which must not be taken for the frame's.
    frames, positions = 4, [30.0, 20.0, 10.0, 0.0]
    pixels = np.stack([np.full((3, 3), 100 + k) for k in range(frames)])
    ds = dataset(pixels, "mfprivate", 0, position=None, row=None, spacing=None, thickness=None)
    del ds.RescaleSlope
    del ds.RescaleIntercept
    ds.NumberOfFrames = frames
    shared = Dataset()
    orientation = Dataset()
    orientation.ImageOrientationPatient = ["1", "0", "0", "0", "1", "0"]
    shared.PlaneOrientationSequence = Sequence([orientation])
    measures = Dataset()
    measures.PixelSpacing = ["0.25", "0.5"]
    measures.SliceThickness = "10"
    shared.PixelMeasuresSequence = Sequence([measures])
    transform = Dataset()
    transform.RescaleSlope = "2"
    transform.RescaleIntercept = "-1000"
    transform.RescaleType = "HU"
    shared.PixelValueTransformationSequence = Sequence([transform])
    ds.SharedFunctionalGroupsSequence = Sequence([shared])
    per_frame = []
    for k, z in enumerate(positions):
        item = Dataset()
        plane = Dataset()
        plane.ImagePositionPatient = ["0", "0", repr(z)]
        item.PlanePositionSequence = Sequence([plane])
        private = Dataset()
        private.ImagePositionPatient = ["5", "5", repr(z + 0.5)]
        private.ImageOrientationPatient = ["0", "1", "0", "0", "0", "1"]
        private.PixelSpacing = ["7", "7"]
        item.add_new(0x20050010, "LO", "OSTRADA PRIVATE")
        item.add_new(0x2005100F, "SQ", Sequence([private]))
        per_frame.append(item)
    ds.PerFrameFunctionalGroupsSequence = Sequence(per_frame)
    ds.SOPClassUID = "1.2.840.10008.5.1.4.1.1.2.1"  # Enhanced CT Image Storage
    ds.file_meta.MediaStorageSOPClassUID = ds.SOPClassUID
    save(ds, os.path.join(out, "mfprivate"), "multi.dcm")


def nested_bytes(depth, implicit):
    """Element bytes of `depth` sequences nested in one another, undefined lengths."""
    if implicit:
        open_seq = bytes.fromhex("0900" "1010") + b"\xff\xff\xff\xff"
    else:
        open_seq = bytes.fromhex("0900" "1010") + b"SQ\x00\x00" + b"\xff\xff\xff\xff"
    item = bytes.fromhex("feff" "00e0") + b"\xff\xff\xff\xff"
    item_end = bytes.fromhex("feff" "0de0") + b"\x00\x00\x00\x00"
    seq_end = bytes.fromhex("feff" "dde0") + b"\x00\x00\x00\x00"
    return (open_seq + item) * depth + (item_end + seq_end) * depth


def hostile_files(out):
    # A folder a hostile sender could fill: a good two-file series beside a file
    # whose data set nests 20000 sequences (700 kilobytes that overflow a
    # recursive parser's stack), and a file whose header is good but which nests
    # as deeply after its pixel data, where a header read never looks.
    folder = os.path.join(out, "hostile")
    for k in range(2):
        save(dataset(np.full((2, 2), k), "hostile", k, position=(0, 0, float(k))), folder,
             "good%d.dcm" % k)
    ds = dataset(np.zeros((2, 2)), "hostile_deep", 0)
    path = os.path.join(folder, "deep.dcm")
    save(ds, folder, "deep.dcm")
    with open(path, "rb") as f:
        data = f.read()
    # Private creator (0009,0010) then the nested private sequences, before the pixel data.
    pixel_at = data.rindex(bytes.fromhex("e07f1000"))
    creator = bytes.fromhex("0900" "1000") + b"LO" + (8).to_bytes(2, "little") + b"OSTRADA "
    with open(path, "wb") as f:
        f.write(data[:pixel_at] + creator + nested_bytes(20000, False) + data[pixel_at:])
    ds = dataset(np.zeros((2, 2)), "hostile_tail", 0, position=(0, 0, 5.0))
    save(ds, folder, "tail.dcm")
    with open(os.path.join(folder, "tail.dcm"), "ab") as f:
        f.write(bytes.fromhex("e17f" "1000") + b"LO" + (8).to_bytes(2, "little") + b"OSTRADA ")
        f.write(nested_bytes(20000, False).replace(bytes.fromhex("09001010"), bytes.fromhex("e17f1010")))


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
        # Directions whose length overflows to infinity, which would normalise to zero.
        "overflow_row": dict(row=("1e200", "1e200", "0")),
        "short_orientation": dict(ImageOrientationPatient=["1", "0", "0", "0", "1"]),
        "one_spacing": dict(spacing=("0.5",)),
        "nan_slope": dict(RescaleSlope="nan"),
        "zero_slope": dict(RescaleSlope="0"),
        "inf_intercept": dict(RescaleIntercept="inf"),
        "km_spacing": dict(spacing=("5e6", "5e6")),
        "km_thickness": dict(thickness="5e6"),
        "far_position": dict(position=(0.0, 0.0, 2e6)),
    }
    for i, (name, kwargs) in enumerate(sorted(cases.items())):
        # Each case is its own one-file series so that its import stands alone.
        save(dataset(px, "bad_" + name, i, **kwargs), os.path.join(folder, name), "x.dcm")


def duplicate_series(out):
    # The axial series copied twice into one folder: every image present twice.
    for copy in ("first", "second"):
        shutil.copytree(os.path.join(out, "axial"), os.path.join(out, "duplicates", copy))


def twin_series(out):
    # Planes at z = 0, 1, 2, 3; a second, different image (its own UID, value 999)
    # also lies at z = 2.
    for k in range(4):
        save(dataset(np.full((2, 3), 100 * k), "twins", k, position=(0, 0, float(k))),
             os.path.join(out, "twins"), "t%d.dcm" % k)
    save(dataset(np.full((2, 3), 999), "twins", 9, position=(0, 0, 2.0)),
         os.path.join(out, "twins"), "t9.dcm")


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
    import gzip
    import pydicom
    # The real enhanced file, its zeroed pixels replaced by stored values
    # (7 frame + x + y) % 500, so that positions and densities can be checked.
    with gzip.open(NIBABEL_ENHANCED) as f:
        ds = pydicom.dcmread(f)
    frames, rows, cols = int(ds.NumberOfFrames), ds.Rows, ds.Columns
    k, y, x = np.mgrid[0:frames, 0:rows, 0:cols]
    ds.PixelData = ((7 * k + x + y) % 500).astype("<u2").tobytes()
    enhanced = os.path.join(out, "enhanced")
    os.makedirs(enhanced, exist_ok=True)
    ds.save_as(os.path.join(enhanced, "mprage.dcm"))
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
    position_series(out, "overlap", [0, 1, 2, 2.4, 3, 4])
    position_series(out, "single", [7], thickness="2.5")
    # Slices nanometres apart, and gaps of kilometres.
    position_series(out, "nanometres", [0, 1e-6, 2e-6])
    position_series(out, "kilometres", [-600000, 600000])
    duplicate_series(out)
    twin_series(out)
    multiframe_private(out)
    hostile_files(out)
    cap_case(out)
    scan_tree(out)
    oriented_series(out, "oriented1", {4})
    oriented_series(out, "oriented2", {4, 6})
    real_files(out)


if __name__ == "__main__":
    main()
