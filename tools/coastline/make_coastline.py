#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Converts Natural Earth land polygons (TopoJSON, world-atlas land-10m.json)
into the coastline file that the automatic alignment reads.

Every ring of the land polygons becomes one closed line of vertices, in the
ring's own direction: land lies to the right of the direction of travel, for
the outer rings (clockwise) and for the holes (anticlockwise) alike. Vertices
stay on the TopoJSON's quantisation grid.

File layout (little-endian):
  "KCST"                 magic
  u8   version (1)
  f64  longitude scale, f64 latitude scale (degrees per unit)
  f64  longitude of unit 0, f64 latitude of unit 0
  u32  number of rings
  per ring:
    varint  number of vertices
    per vertex: zigzag varint of the change in x, then in y, from the
                previous vertex (from 0, 0 for the first)
  "KCST" again, as an end mark.
Varints are 7 bits a byte, low bits first, high bit set when more follow.

Usage: make_coastline.py LAND_TOPOJSON OUTPUT
Standard library only; runs once, its output is committed to data/coastline/.
"""

import json
import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "topojson"))
from topojson import quantised_arcs, ring_points, rings_of, varint  # noqa: E402


def zigzag(value):
    return (value << 1) if value >= 0 else ((-value << 1) - 1)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        topology = json.load(f)
    (sx, sy), (tx, ty) = topology["transform"]["scale"], topology["transform"]["translate"]
    arcs = quantised_arcs(topology)
    rings = []
    for geometry in topology["objects"].values():
        rings.extend(ring_points(ring, arcs) for ring in rings_of(geometry))
    out = bytearray(b"KCST" + bytes([1]) + struct.pack("<4d", sx, sy, tx, ty))
    out += struct.pack("<I", len(rings))
    for points in rings:
        out += varint(len(points))
        px = py = 0
        for x, y in points:
            out += varint(zigzag(x - px)) + varint(zigzag(y - py))
            px, py = x, y
    out += b"KCST"
    folder = os.path.dirname(os.path.abspath(sys.argv[2]))
    with tempfile.NamedTemporaryFile(dir=folder, delete=False) as f:
        f.write(out)
    os.replace(f.name, sys.argv[2])
    print(f"{len(rings)} rings, {sum(len(r) for r in rings)} vertices, {len(out)} bytes")


if __name__ == "__main__":
    main()
