#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Converts Natural Earth land polygons (TopoJSON, world-atlas land-10m.json)
into the compact land mask that kestrava-simulate reads.

The mask is an equirectangular raster of CELLS cells per degree, row 0 at the
north pole, column 0 at 180 W; a cell is land when its centre lies inside the
land polygons (even-odd rule, so lakes cut out of the land stay water). South
of the data's lowest latitude (Antarctica is cut at about 85.2 S) every cell is
land.

File layout (little-endian):
  "KLMK"                 magic
  u8   version (1)
  u32  columns, u32 rows, u32 cells per degree
  per row, north to south:
    varint  number of toggles
    varint  column of the first toggle, then the distance to each next one
  The state at the start of each row is water; each toggle column is the first
  column of a run of the other kind.
  "KLMK" again, as an end mark.
Varints are 7 bits a byte, low bits first, high bit set when more follow.

Usage: make_landmask.py LAND_TOPOJSON OUTPUT [--cells N]
Standard library only; runs once, its output is committed to data/landmask/.
"""

import argparse
import json
import math
import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "topojson"))
from topojson import decode_arcs, ring_points, rings_of, varint  # noqa: E402


def rasterise(topology, cells):
    columns, rows = 360 * cells, 180 * cells
    arcs = decode_arcs(topology)
    crossings = [[] for _ in range(rows)]
    # Latitudes where the outlines cross the meridian of column 0's centres:
    # their count north of a row gives the state at the row's start (the
    # north pole is water).
    meridian = -180.0 + 0.5 / cells
    meridian_crossings = []
    lowest = 90.0
    for name, geometry in topology["objects"].items():
        for ring in rings_of(geometry):
            points = ring_points(ring, arcs)
            for i in range(len(points) - 1):
                lon0, lat0 = points[i]
                lon1, lat1 = points[i + 1]
                lowest = min(lowest, lat0)
                # An edge across the date line goes the short way round.
                if lon1 - lon0 > 180.0:
                    lon1 -= 360.0
                elif lon0 - lon1 > 180.0:
                    lon1 += 360.0
                if lon0 != lon1:
                    west, east = min(lon0, lon1), max(lon0, lon1)
                    for m in (meridian - 360.0, meridian, meridian + 360.0):
                        if west <= m < east:
                            f = (m - lon0) / (lon1 - lon0)
                            meridian_crossings.append(lat0 + f * (lat1 - lat0))
                v0, v1 = (90.0 - lat0) * cells, (90.0 - lat1) * cells
                if v0 == v1:
                    continue
                u0, u1 = (lon0 + 180.0) * cells, (lon1 + 180.0) * cells
                # Rows whose centre line r + 0.5 lies in [min v, max v); the
                # crossing toggles the first cell whose centre is east of it,
                # on the raster's side of the date line.
                first = math.ceil(min(v0, v1) - 0.5)
                last = math.ceil(max(v0, v1) - 0.5) - 1
                slope = (u1 - u0) / (v1 - v0)
                for r in range(max(first, 0), min(last, rows - 1) + 1):
                    u = u0 + (r + 0.5 - v0) * slope
                    crossings[r].append(math.ceil(u - 0.5) % columns)
    all_land_from = math.ceil((90.0 - lowest) * cells - 0.5)
    meridian_crossings.sort(reverse=True)

    out = bytearray(b"KLMK")
    out += struct.pack("<BIII", 1, columns, rows, cells)
    toggles_total = 0
    north = 0  # meridian crossings north of the current row
    for r in range(rows):
        latitude = 90.0 - (r + 0.5) / cells
        while north < len(meridian_crossings) and meridian_crossings[north] > latitude:
            north += 1
        if r >= all_land_from:
            toggles = [0]
        else:
            # Toggles at one column cancel in pairs (even-odd rule).
            parity = {0: north & 1}
            for c in crossings[r]:
                parity[c] = parity.get(c, 0) ^ 1
            toggles = sorted(c for c, odd in parity.items() if odd)
        toggles_total += len(toggles)
        out += varint(len(toggles))
        previous = 0
        for c in toggles:
            out += varint(c - previous)
            previous = c
    out += b"KLMK"
    return bytes(out), toggles_total


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("topojson")
    parser.add_argument("output")
    parser.add_argument("--cells", type=int, default=64, help="cells per degree (default 64)")
    args = parser.parse_args()
    with open(args.topojson, encoding="utf-8") as source:
        topology = json.load(source)
    if topology.get("type") != "Topology" or "transform" not in topology:
        sys.exit(f"{args.topojson}: not a quantised TopoJSON topology")
    data, toggles = rasterise(topology, args.cells)
    folder = os.path.dirname(os.path.abspath(args.output))
    handle, temp = tempfile.mkstemp(dir=folder, prefix=".landmask-")
    with os.fdopen(handle, "wb") as target:
        target.write(data)
    os.replace(temp, args.output)
    print(f"{args.output}: {len(data)} bytes, {toggles} toggles")


if __name__ == "__main__":
    main()
