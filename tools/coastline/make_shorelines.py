#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Converts the GSHHG shorelines as GMT bins them (binned_GSHHS_h.nc of the
Debian package gmt-gshhg-high) into the shoreline file that the automatic
alignment and the lake outlines read.

Every segment of a bin becomes one line of vertices, turned so that land
lies to the right of the direction of travel (GMT stores them with land to
the left, for sea coasts and lake shores alike). Lines are not closed: a
shore that crosses a bin's edge continues in the next bin's line. Kept:
land (islands included) of at least --least-island km², lakes, islands in
lakes and ponds of at least --least-lake km², and the Antarctic grounding
line. Vertices stay on GMT's grid of 2/65535 degree.

File layout (little-endian), version 3 of the coastline file:
  "KCST"                 magic
  u8   version (3)
  f64  longitude scale, f64 latitude scale (degrees per unit)
  f64  longitude of unit 0, f64 latitude of unit 0
  u32  number of lines
  per line:
    u8      kind: 1 sea coast, 2 lake shore (lakes, islands in lakes, ponds)
    varint  area of the island, lake or pond the line bounds, km² rounded up
    varint  number of vertices
    per vertex: zigzag varint of the change in x, then in y, from the
                previous vertex (from 0, 0 for the first)
  "KCST" again, as an end mark.
Varints are 7 bits a byte, low bits first, high bit set when more follow.

Usage: make_shorelines.py [--least-lake KM2] [--least-island KM2] BINNED_NC OUTPUT
Needs python3-netcdf4; runs once, its output is committed to data/coastline/.
"""

import argparse
import os
import struct
import sys
import tempfile

import netCDF4
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "topojson"))
from topojson import varint  # noqa: E402  (the outline files' one varint)

UNITS_PER_BIN = 65535
SEA, LAKE = 1, 2
# GSHHG levels: 1 land, 2 lake, 3 island in a lake, 4 pond on such an
# island, 5 Antarctic ice front, 6 Antarctic grounding line.
KIND_OF_LEVEL = {1: SEA, 2: LAKE, 3: LAKE, 4: LAKE, 6: SEA}


def zigzag(value):
    return (value << 1) if value >= 0 else ((-value << 1) - 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--least-lake", type=float, default=2.0)
    parser.add_argument("--least-island", type=float, default=1.0)
    parser.add_argument("binned")
    parser.add_argument("output")
    args = parser.parse_args()

    d = netCDF4.Dataset(args.binned)
    d.set_auto_mask(False)
    bin_minutes = int(d["Bin_size_in_minutes"][0])
    columns = int(d["N_bins_in_360_longitude_range"][0])
    rows = int(d["N_bins_in_180_degree_latitude_range"][0])
    info = d["Embedded_npts_levels_exit_entry_for_a_segment"][:].astype(np.int64)
    first_point = d["Id_of_first_point_in_a_segment"][:].astype(np.int64)
    polygon = d["Id_of_GSHHS_ID"][:].astype(np.int64)
    area = np.abs(d["The_km_squared_area_of_polygons"][:])
    first_segment = d["Id_of_first_segment_in_a_bin"][:].astype(np.int64)
    segments = d["N_segments_in_a_bin"][:].astype(np.int64)
    dx = d["Relative_longitude_from_SW_corner_of_bin"][:].astype(np.int64) & 0xFFFF
    dy = d["Relative_latitude_from_SW_corner_of_bin"][:].astype(np.int64) & 0xFFFF
    counts = info >> 9
    levels = (info >> 6) & 7

    degrees_per_unit = bin_minutes / 60.0 / UNITS_PER_BIN
    # Units from -180 degrees of longitude and -90 of latitude.
    half_turn = columns // 2
    lines = []
    for b in range(columns * rows):
        column, row = b % columns, b // columns
        x0 = (column - half_turn if column >= half_turn else column + half_turn) * UNITS_PER_BIN
        y0 = (rows - 1 - row) * UNITS_PER_BIN
        for s in range(first_segment[b], first_segment[b] + segments[b]):
            kind = KIND_OF_LEVEL.get(int(levels[s]))
            if kind is None or counts[s] < 2:
                continue
            least = args.least_island if levels[s] == 1 else args.least_lake
            if levels[s] != 6 and area[polygon[s]] < least:
                continue
            p, n = first_point[s], counts[s]
            xs = (x0 + dx[p:p + n])[::-1]
            ys = (y0 + dy[p:p + n])[::-1]
            lines.append((kind, xs, ys, int(np.ceil(area[polygon[s]]))))

    out = bytearray(b"KCST" + bytes([3]))
    out += struct.pack("<4d", degrees_per_unit, degrees_per_unit, -180.0, -90.0)
    out += struct.pack("<I", len(lines))
    for kind, xs, ys, km2 in lines:
        out += bytes([kind]) + varint(km2) + varint(len(xs))
        px = py = 0
        for x, y in zip(xs.tolist(), ys.tolist()):
            out += varint(zigzag(x - px)) + varint(zigzag(y - py))
            px, py = x, y
    out += b"KCST"
    folder = os.path.dirname(os.path.abspath(args.output))
    with tempfile.NamedTemporaryFile(dir=folder, delete=False) as f:
        f.write(out)
    os.replace(f.name, args.output)
    sea = sum(1 for line in lines if line[0] == SEA)
    print(f"{sea} sea-coast lines, {len(lines) - sea} lake-shore lines, "
          f"{sum(len(line[1]) for line in lines)} vertices, {len(out)} bytes")


if __name__ == "__main__":
    main()
