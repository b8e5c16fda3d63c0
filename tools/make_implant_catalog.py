#!/usr/bin/python3
"""Writes the implant catalogue shipped with the program (resources/implants/catalog.xml).

Usage: make_implant_catalog.py [OUTFILE]

The families are generic shapes, not any maker's products. Every implant is drawn as
three coaxial sections from its entry point: a head of length lh from r1 to r1e, a body
of length lb from r2 to r2e and an apex from r3 to r4 over the rest of the length; the
r values are fractions of half the family's diameter. "length" is the overall length of
the drawn implant, a tissue-level collar included.
"""

import sys

# Shapes: head length, head radii, apex length, body end radius, apex tip radius.
SHAPES = {
    # Platform at bone level with a small bevel; the body tapers towards the apex.
    "tapered-bone-level": dict(lh=0.5, r1=0.9, r1e=1.0, apex=2.0, r2e=0.8, r4=0.5),
    # Parallel walls with a short rounded apex.
    "parallel-bone-level": dict(lh=0.5, r1=0.95, r1e=1.0, apex=1.5, r2e=1.0, r4=0.6),
    # A polished transmucosal collar that widens to the shoulder at the entry point.
    "tissue-level": dict(lh=1.8, r1=1.17, r1e=1.0, apex=2.0, r2e=0.85, r4=0.55),
    "tissue-level-wide-neck": dict(lh=1.8, r1=1.35, r1e=1.0, apex=2.0, r2e=0.85, r4=0.55),
    # Short and wide: a flat apex.
    "short-wide": dict(lh=0.4, r1=0.95, r1e=1.0, apex=1.0, r2e=0.95, r4=0.7),
}

# (producer, system, category, shape, first type id, [(diameter, [lengths])])
FAMILIES = [
    ("Producer A", "Tapered Bone Level NP", "bone-level", "tapered-bone-level", 1100,
     [(3.0, [10, 12, 14])]),
    ("Producer A", "Tapered Bone Level", "bone-level", "tapered-bone-level", 1200,
     [(3.5, [8, 10, 12, 14, 16]), (4.0, [8, 10, 12, 14, 16]), (4.5, [8, 10, 12, 14, 16]),
      (5.0, [6, 8, 10, 12, 14])]),
    ("Producer B", "Tissue Level Standard", "tissue-level", "tissue-level", 2100,
     [(3.3, [8, 10, 12, 14]), (4.1, [6, 8, 10, 12, 14, 16]), (4.8, [6, 8, 10, 12, 14])]),
    ("Producer B", "Tissue Level Wide Neck", "tissue-level", "tissue-level-wide-neck", 2500,
     [(4.8, [6, 8, 10, 12])]),
    ("Producer C", "Parallel Bone Level", "bone-level", "parallel-bone-level", 3100,
     [(3.5, [7, 8.5, 10, 11.5, 13, 15]), (4.3, [7, 8.5, 10, 11.5, 13, 15]),
      (5.0, [7, 8.5, 10, 11.5, 13])]),
    ("Producer C", "Short Wide", "bone-level", "short-wide", 3500,
     [(5.5, [6, 7, 8]), (6.0, [6, 7, 8])]),
    ("Generic", "Narrow Tissue Level", "tissue-level", "tissue-level", 9100,
     [(3.0, [8, 10, 12, 14])]),
    ("Generic", "Conical Bone Level", "bone-level", "tapered-bone-level", 9200,
     [(3.75, [8, 10, 11.5, 13, 15]), (5.0, [8, 10, 11.5, 13])]),
]


def number(value):
    text = "%.3f" % value
    return text.rstrip("0").rstrip(".")


def diameter_text(value):
    """At least one decimal, as the sizes are usually written (3.0, 4.1, 3.75)."""
    text = number(value)
    return text if "." in text else text + ".0"


def implant(type_id, length, shape):
    s = SHAPES[shape]
    lb = length - s["lh"] - s["apex"]
    assert lb > 0, (type_id, length)
    # r2 also sets r1e and r3 also sets r2e; the explicit r1e and r2e follow them.
    return ('    <Implant id="%d" length="%s" lh="%s" lb="%s" r1="%s" r2="1" r1e="%s" r3="%s" '
            'r2e="%s" r4="%s"/>' % (type_id, number(length), number(s["lh"]), number(lb),
                                     number(s["r1"]), number(s["r1e"]), number(s["r2e"]),
                                     number(s["r2e"]), number(s["r4"])))


def catalog():
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             "<!-- Implant catalogue of Ostrada: generic implant shapes, not any maker's",
             "     products, written by tools/make_implant_catalog.py. Its format is",
             "     described in the README (\"Adding implant systems\"). -->",
             "<Catalog>"]
    for producer, system, category, shape, first_id, sizes in FAMILIES:
        type_id = first_id
        for diameter, lengths in sizes:
            lines.append('  <Implants producer="%s" system="%s" category="%s" diameter="%s">'
                         % (producer, system, category, diameter_text(diameter)))
            for length in lengths:
                type_id += 1
                lines.append(implant(type_id, length, shape))
            lines.append("  </Implants>")
            type_id = (type_id // 10 + 1) * 10
    lines.append("</Catalog>")
    return "\n".join(lines) + "\n"


def main():
    text = catalog()
    if len(sys.argv) > 1:
        with open(sys.argv[1], "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
