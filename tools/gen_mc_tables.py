#!/usr/bin/env python3
"""Generate the marching-cubes tables of the mesh library.

Writes src/lib/mesh/MCTables.h and MCTables.cpp from the face rule:
- on every cube face the crossed edges are paired into segments; on a face with
  two diagonally opposite inside corners the segments cut off the inside corners
  when the case has at most four inside corners, the outside corners otherwise;
- the segments of a case form closed polygons, each polygon of n edge points is
  split into n - 2 triangles, wound so that (p1 - p0) x (p2 - p0) points away
  from the inside corners;
- the patch tables list, for a case, the neighbour cases that triangulate their
  shared face the other way (face with diagonally opposite inside corners, and
  exactly one of the two cases has five or more inside corners).

Run: python3 tools/gen_mc_tables.py [output folder]; the generated files are
committed, the script checks its own counts and a few known rows first.
"""
import os
import sys

# Corner positions (x, y, z) in cell units.
CORNERS = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0),
           (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
EDGES = [(0, 1), (1, 2), (2, 3), (0, 3), (0, 4), (1, 5),
         (2, 6), (3, 7), (4, 5), (5, 6), (6, 7), (4, 7)]
# Faces as corner cycles with their outward normal. The order fixes where the
# polygon trace starts, so it fixes the table rows.
FACES = [
    ((0, 1, 2, 3), (0, 0, -1)),  # z0
    ((4, 5, 6, 7), (0, 0, 1)),   # z1
    ((0, 1, 5, 4), (0, -1, 0)),  # y0
    ((3, 2, 6, 7), (0, 1, 0)),   # y1
    ((0, 3, 7, 4), (-1, 0, 0)),  # x0
    ((1, 2, 6, 5), (1, 0, 0)),   # x1
]
# Fixed split of a polygon of n points (indices into the traced polygon).
SPLITS = {
    3: [(0, 1, 2)],
    4: [(0, 1, 2), (2, 3, 0)],
    5: [(0, 1, 3), (3, 4, 0), (1, 2, 3)],
    6: [(0, 1, 2), (2, 3, 4), (4, 5, 0), (0, 2, 4)],
}


def edge_of(a, b):
    for i, (p, q) in enumerate(EDGES):
        if {p, q} == {a, b}:
            return i
    raise ValueError((a, b))


def midpoint(e):
    a, b = EDGES[e]
    return tuple((CORNERS[a][k] + CORNERS[b][k]) / 2.0 for k in range(3))


def sub(a, b):
    return tuple(a[k] - b[k] for k in range(3))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return sum(a[k] * b[k] for k in range(3))


def inside(case, corner):
    return (case >> corner) & 1


def segments(case):
    """Oriented segments (from edge, to edge) of all faces, in face order."""
    count = bin(case).count("1")
    result = []
    for corners, normal in FACES:
        states = [inside(case, c) for c in corners]
        crossed = [edge_of(corners[k], corners[(k + 1) % 4])
                   for k in range(4) if states[k] != states[(k + 1) % 4]]
        if not crossed:
            continue
        if len(crossed) == 2:
            pairs = [tuple(crossed)]
        else:
            cut = 1 if count <= 4 else 0
            pairs = [(edge_of(corners[k], corners[(k - 1) % 4]), edge_of(corners[k], corners[(k + 1) % 4]))
                     for k in range(4) if states[k] == cut]
        for s, t in pairs:
            a, b = EDGES[s]
            c = a if inside(case, a) else b
            # The inside corner next to the segment lies on its right, seen from outside.
            if dot(cross(sub(midpoint(t), midpoint(s)), sub(CORNERS[c], midpoint(s))), normal) > 0:
                s, t = t, s
            result.append((s, t))
    return result


def polygons(case):
    segs = segments(case)
    nxt = dict(segs)
    assert len(nxt) == len(segs), case
    done, result = set(), []
    for s, _ in segs:
        if s in done:
            continue
        poly = [s]
        done.add(s)
        x = nxt[s]
        while x != s:
            poly.append(x)
            done.add(x)
            x = nxt[x]
        result.append(poly)
    return result


def triangles(case):
    if bin(case).count("1") >= 5:
        # Same segments as the complement (its inside corners are cut off), facing the other way.
        return [(t[0], t[2], t[1]) for t in triangles(255 - case)]
    tris = []
    for poly in polygons(case):
        for i, j, k in SPLITS[len(poly)]:
            tris.append((poly[i], poly[j], poly[k]))
    return tris


def face_key(case, face):
    return tuple(inside(case, c) for c in face)


def ambiguous(states):
    return states in ((1, 0, 1, 0), (0, 1, 0, 1))


# Shared faces: corners of the current cell and the matching corners of the
# neighbour (previous slice, previous row, previous column).
SHARED = {
    "slice": ((0, 1, 2, 3), (4, 5, 6, 7)),
    "row": ((0, 1, 5, 4), (3, 2, 6, 7)),
    "column": ((0, 3, 7, 4), (1, 2, 6, 5)),
}


def patch_table(kind):
    mine, theirs = SHARED[kind]
    table = []
    for case in range(256):
        row = []
        states = face_key(case, mine)
        if ambiguous(states):
            big = bin(case).count("1") >= 5
            for other in range(256):
                if face_key(other, theirs) != states:
                    continue
                if (bin(other).count("1") >= 5) != big:
                    row.append(other)
        table.append(row)
    return table


def check(tri_table, patches):
    counts = [0] * 5
    for case in range(256):
        counts[len(tri_table[case])] += 1
    assert counts == [2, 16, 62, 112, 64], counts
    for kind, table in patches.items():
        rows = [r for r in table if r]
        assert len(rows) == 32, (kind, len(rows))
        assert sum(len(r) for r in rows) == 220, kind
        assert max(len(r) for r in rows) <= 11, kind
    # Known rows: triangles of single-polygon triangles exactly; larger polygons
    # by their boundary (the split of 4+ point polygons is a free choice).
    known = {
        1: [(0, 3, 4)],
        3: [(5, 1, 3), (3, 4, 5)],
        7: [(3, 4, 6), (6, 2, 3), (4, 5, 6)],
        15: [(4, 5, 6), (6, 7, 4)],
        24: [(3, 2, 7), (11, 8, 4)],
        90: [(1, 0, 5), (3, 2, 7), (11, 8, 4), (9, 10, 6)],
        254: [(0, 4, 3)],
    }

    def boundary(tris):
        directed = set()
        for t in tris:
            for i in range(3):
                e = (t[i], t[(i + 1) % 3])
                if (e[1], e[0]) in directed:
                    directed.remove((e[1], e[0]))
                else:
                    directed.add(e)
        return directed

    for case, rows in known.items():
        mine = tri_table[case]
        assert len(mine) == len(rows), case
        assert boundary(mine) == boundary(rows), case
        if all(len(p) == 3 for p in polygons(case)):
            assert mine == rows, (case, mine, rows)
    # Orientation: the split keeps the winding of the traced polygon (whose
    # segments are oriented per face), so each triangle faces like its polygon.
    for case in range(1, 255):
        src = case if bin(case).count("1") <= 4 else 255 - case
        for poly in polygons(src):
            pts = [midpoint(e) for e in poly]
            newell = [0.0, 0.0, 0.0]
            for i in range(len(pts)):
                c = cross(pts[i], pts[(i + 1) % len(pts)])
                newell = [newell[k] + c[k] for k in range(3)]
            for i, j, k in SPLITS[len(poly)]:
                n = cross(sub(pts[j], pts[i]), sub(pts[k], pts[i]))
                assert dot(n, newell) > 0, (case, poly)


def emit(out_dir, tri_table, patches):
    header = """// Generated by tools/gen_mc_tables.py; do not edit.
#ifndef MSHK_MCTABLES_H
#define MSHK_MCTABLES_H

namespace mshk
{
namespace tables
{

//! Triangles of each cell case as edge triples, -1 ending a row early.
extern const int triTable[256][12];

//! The two corners of each cube edge.
extern const int edgeToCorners[12][2];

//! Neighbour cases that triangulate the shared face the other way, -1 ending a
//! row early: previous slice, previous row and previous column.
extern const int patchPrevSlice[256][11];
extern const int patchPrevRow[256][11];
extern const int patchPrevColumn[256][11];

} // namespace tables
} // namespace mshk

#endif
"""

    def rows(table, width):
        lines = []
        for r in table:
            vals = list(r) + [-1] * (width - len(r))
            lines.append("    {" + ", ".join(str(v) for v in vals) + "},")
        return "\n".join(lines)

    flat = [[e for t in tri_table[c] for e in t] for c in range(256)]
    src = ["// Generated by tools/gen_mc_tables.py; do not edit.",
           '#include "mesh/MCTables.h"', "", "namespace mshk", "{", "namespace tables", "{", "",
           "const int triTable[256][12] = {", rows(flat, 12), "};", "",
           "const int edgeToCorners[12][2] = {",
           "\n".join("    {%d, %d}," % e for e in EDGES), "};", ""]
    for name, kind in (("patchPrevSlice", "slice"), ("patchPrevRow", "row"), ("patchPrevColumn", "column")):
        src += ["const int %s[256][11] = {" % name, rows(patches[kind], 11), "};", ""]
    src += ["} // namespace tables", "} // namespace mshk", ""]
    with open(os.path.join(out_dir, "MCTables.h"), "w") as f:
        f.write(header)
    with open(os.path.join(out_dir, "MCTables.cpp"), "w") as f:
        f.write("\n".join(src))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src", "lib", "mesh")
    tri_table = [triangles(c) for c in range(256)]
    patches = {k: patch_table(k) for k in SHARED}
    check(tri_table, patches)
    emit(out_dir, tri_table, patches)


if __name__ == "__main__":
    main()
