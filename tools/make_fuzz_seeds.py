#!/usr/bin/python3
"""Gathers the seed inputs of the fuzz targets at test time: real files that
Debian packages ship (DICOM from python3-pydicom and python3-nibabel, STL from
admesh and written by VTK) and the program's forms made from them (a workspace
holding the real STL, a volume file of the real CT slice), the project's own
small cases, and mutations of them that a damaged or hostile file would show.

Usage: make_fuzz_seeds.py OUTDIR   (writes OUTDIR/<target>/...)

Nothing gathered here is committed; the committed seeds stay in fuzz/corpus."""

import glob
import gzip
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "core", "data", "models"))
PYDICOM = "/usr/lib/python3/dist-packages/pydicom/data/test_files"
NIBABEL = "/usr/lib/python3/dist-packages/nibabel/nicom/tests/data"
ADMESH = "/usr/share/doc/admesh/examples/block.stl"
# Larger inputs slow every run of a target; the fuzzer makes large ones itself.
MAX_SEED = 300 * 1024

rng = random.Random(1537)


def put(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def mutations(data, count=3):
    """Byte flips, a cut and a repeated stretch: what damaged files look like."""
    out = []
    for _ in range(count):
        b = bytearray(data)
        for _ in range(max(1, len(b) // 500)):
            if b:
                b[rng.randrange(len(b))] = rng.randrange(256)
        out.append(bytes(b))
    if len(data) > 16:
        out.append(data[: rng.randrange(8, len(data))])
        at = rng.randrange(len(data) // 2)
        out.append(data[:at] + data[at:at + 64] * 4 + data[at:])
    return out


def nested_sequences(depth):
    seq = bytes.fromhex("09001010") + b"SQ\0\0" + b"\xff\xff\xff\xff"
    item = bytes.fromhex("feff00e0") + b"\xff\xff\xff\xff"
    ends = bytes.fromhex("feff0de0") + bytes(4) + bytes.fromhex("feffdde0") + bytes(4)
    return (seq + item) * depth + ends * depth


def dicom_seeds(out):
    folder = os.path.join(out, "dicom")
    real = []
    for path in sorted(glob.glob(os.path.join(PYDICOM, "*.dcm"))):
        if os.path.getsize(path) <= MAX_SEED:
            real.append((os.path.basename(path), open(path, "rb").read()))
    for path in sorted(glob.glob(os.path.join(NIBABEL, "*.dcm*"))):
        data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
        if len(data) <= MAX_SEED:
            real.append(("nibabel_" + os.path.basename(path).replace(".gz", ""), data))
    if not real:
        sys.exit("no DICOM samples: python3-pydicom and python3-nibabel are needed")
    # The project's own cases: enhanced multi-frame with private positions, hostile files.
    with tempfile.TemporaryDirectory() as cases:
        subprocess.run([sys.executable, os.path.join(HERE, "make_dicom_cases.py"), cases],
                       check=True, stdout=subprocess.DEVNULL)
        for rel in ["mfprivate/multi.dcm", "multiframe/multi.dcm", "coronal/s00.dcm",
                    "pixels/rescaled.dcm", "pixels/wide32.dcm", "badgeom/short_orientation/x.dcm"]:
            real.append(("case_" + rel.replace("/", "_"), open(os.path.join(cases, rel), "rb").read()))
    for name, data in real:
        put(folder, name, data)
    for name, data in real[::4]:
        for k, m in enumerate(mutations(data, 2)):
            put(folder, "mut%d_%s" % (k, name), m)
    # Nesting just past the structure limit, placed before the pixel data.
    ct = dict(real)["CT_small.dcm"]
    at = ct.rindex(bytes.fromhex("e07f1000"))
    put(folder, "nested65.dcm", ct[:at] + nested_sequences(65) + ct[at:])


def stl_seeds(out):
    folder = os.path.join(out, "stl")
    text = open(ADMESH, "rb").read()
    put(folder, "admesh_block.stl", text)
    with tempfile.TemporaryDirectory() as tmp:
        binary = os.path.join(tmp, "block_binary.stl")
        subprocess.run(["admesh", "-b", binary, ADMESH], check=True, stdout=subprocess.DEVNULL)
        data = open(binary, "rb").read()
        put(folder, "admesh_block_binary.stl", data)
        # Binary with a header that begins like text, as CAD programs write it.
        put(folder, "binary_solid_header.stl", b"solid exported" + data[14:])
        try:
            import vtk
            sphere = vtk.vtkSphereSource()
            sphere.SetThetaResolution(8)
            sphere.SetPhiResolution(6)
            for mode, name in ((True, "vtk_sphere_ascii.stl"), (False, "vtk_sphere_binary.stl")):
                writer = vtk.vtkSTLWriter()
                writer.SetInputConnection(sphere.GetOutputPort())
                writer.SetFileName(os.path.join(tmp, name))
                writer.SetFileTypeToASCII() if mode else writer.SetFileTypeToBinary()
                writer.Write()
                put(folder, name, open(os.path.join(tmp, name), "rb").read())
        except ImportError:
            sys.exit("python3-vtk9 is needed for the STL seeds")
    put(folder, "crlf_lower.stl", text.replace(b"\n", b"\r\n").lower())
    put(folder, "two_solids.stl", text + text.replace(b"Untitled1", b"second"))
    for k, m in enumerate(mutations(text) + mutations(data)):
        put(folder, "mut%d.stl" % k, m)


def workspace_seeds(out):
    folder = os.path.join(out, "workspace")
    fixture = os.path.join(ROOT, "tests", "core", "data", "storage", "fixtures", "workspace_implants.edp")
    data = open(fixture, "rb").read()
    put(folder, "implants.edp", data)
    # A workspace holding the real STL's mesh as surface model 801.
    import model_blocks_oracle as mb
    vertices, triangles = read_text_stl(open(ADMESH, "rb").read())
    model = mb.block("Model", 3, struct.pack("<B4f", 1, 1.0, 0.8, 0.6, 1.0))
    payload = struct.pack("<i", len(vertices))
    for v in vertices:
        payload += struct.pack("<3dii", *v, 0, 0)
    model += mb.block("MCVerticeS", 0, payload)
    payload = struct.pack("<i", len(triangles))
    for t in triangles:
        payload += struct.pack("<3iii", *t, 0, 0)
    model += mb.block("MCTriS", 0, payload)
    header = data[:256]
    listing = mb.block("SerializationManager", 0, struct.pack("<iIi", 60, 1, 801))
    terminal = data[-256:]
    model_ws = header + listing + model + terminal
    put(folder, "real_model.edp", model_ws)
    for k, m in enumerate(mutations(data) + mutations(model_ws)):
        put(folder, "mut%d.edp" % k, m)


def read_text_stl(text):
    """Vertices (merged) and triangles of a text STL, keywords in any case."""
    vertices, index, triangles, corners = [], {}, [], []
    tokens = text.split()
    for i, t in enumerate(tokens):
        if t.lower() == b"vertex":
            p = tuple(float(x) for x in tokens[i + 1:i + 4])
            if p not in index:
                index[p] = len(vertices)
                vertices.append(p)
            corners.append(index[p])
            if len(corners) == 3:
                triangles.append(tuple(corners))
                corners = []
    return vertices, triangles


def vlm_seeds(out):
    """The real CT slice of pydicom as a one-plane volume file (raw voxel block,
    which the reader takes whatever the method), and edits of the committed seeds."""
    import numpy as np
    import pydicom
    import model_blocks_oracle as mb
    folder = os.path.join(out, "vlm")
    ds = pydicom.dcmread(os.path.join(PYDICOM, "CT_small.dcm"))
    hu = np.clip(ds.pixel_array * float(ds.RescaleSlope) + float(ds.RescaleIntercept), -1500, 7000)
    rows, cols = hu.shape
    header = b"TVK\x00" + struct.pack("<i", 51) + bytes(248)
    voxels = struct.pack("<3i", cols, rows, 1) + hu.astype("<i2").tobytes()
    sizes = struct.pack("<3d", float(ds.PixelSpacing[1]), float(ds.PixelSpacing[0]),
                        float(ds.SliceThickness))
    data = (header + mb.block("Volume<tDensityPixel>", 0, voxels) +
            mb.block("DensityVolume", 0, sizes) + mb.block_header("TerminalBlock", 0, 0))
    put(folder, "ct_small.vlm", data)
    at = data.index(b"DensityVolume") + 256 + 8
    for k, value in enumerate([float("nan"), -1.0, 5e-324, 1e6]):
        put(folder, "voxel%d.vlm" % k, data[:at] + struct.pack("<d", value) + data[at + 8:])
    for k, m in enumerate(mutations(data)):
        put(folder, "mut%d.vlm" % k, m)
    for path in sorted(glob.glob(os.path.join(ROOT, "fuzz", "corpus", "vlm", "*.vlm"))):
        for k, m in enumerate(mutations(open(path, "rb").read(), 1)):
            put(folder, "mut%d_%s" % (k, os.path.basename(path)), m)


def catalog_seeds(out):
    folder = os.path.join(out, "catalog")
    catalog = b"""<?xml version="1.0"?>
<Catalog>
  <Implants diameter="4.1" producer="Acme" system="Screw" category="bone" image="fam.png">
    <Implant id="1" length="10" lh="1" lb="3.5" r2="0.9" r3="0.7" r2e="0.75" image="a.bmp"/>
    <Implant id="2" length="12"/>
    <Other id="3" length="8" r1="0.5" r4="x"/>
    <Implant id="5" length="nan"/>
  </Implants>
  <Family diameter="3.3" producer="Beta">
    <Implant id="7" length="11" r2="0.9" r1e="0.95" image="/abs/x.bmp"/>
  </Family>
</Catalog>
"""
    put(folder, "catalog.xml", catalog)
    put(folder, "crlf.xml", catalog.replace(b"\n", b"\r\n"))
    put(folder, "nested.xml", b"<Catalog>" + b"<Implants>" * 70 + b"</Implants>" * 70 + b"</Catalog>")
    for k, m in enumerate(mutations(catalog, 5)):
        put(folder, "mut%d.xml" % k, m)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    dicom_seeds(out)
    stl_seeds(out)
    workspace_seeds(out)
    vlm_seeds(out)
    catalog_seeds(out)


if __name__ == "__main__":
    main()
