#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Makes Kestrava's Countries.dat from Natural Earth countries in TopoJSON.

    python3 tools/makecountries/make_countries.py countries-10m.json data/Countries.dat

Every arc of the topology becomes outline records: an arc used by one country
is coastline (kind 0), an arc shared by two countries is a land border
(kind 4). Points are rounded to minutes of arc, as the format stores them, and
repeated points are dropped. The straight edges where Natural Earth cuts its
polygons (along the 180-degree meridian and along the southern edge of the
data, about 85.2 S) are not coastlines and are left out.

The program closes every record back to its first point when it draws it, so
each record must be closed: an arc that is a whole ring (an island) stays as it
is when it is short, every other piece is written there and back again
(p0 .. pn .. p0), which draws the same line once. Long arcs are cut into pieces
of at most PIECE points, so that the drawer can skip the pieces far from a
pass by their bounds.

Record layout (little-endian): int32 n, uint8 kind, n x (int16 longitude,
int16 latitude) in minutes of arc.
"""

import json
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "topojson"))
from topojson import decode_arcs  # noqa: E402

KIND_COASTLINE = 0
KIND_LAND_BORDER = 4
PIECE = 256  # points of one piece before it is written there and back
MINUTE = 60.0


def arc_users(geometries):
    """For every arc index, the number of countries whose rings use it."""
    users = {}

    def walk(node, country, seen):
        if isinstance(node, list):
            for item in node:
                walk(item, country, seen)
        else:
            index = node if node >= 0 else ~node
            if index not in seen:
                seen.add(index)
                users[index] = users.get(index, 0) + 1

    for country, geometry in enumerate(geometries):
        if "arcs" in geometry:
            walk(geometry["arcs"], country, set())
    return users


def to_minutes(points):
    out = []
    for lon, lat in points:
        p = (max(-10800, min(10800, round(lon * MINUTE))),
             max(-5400, min(5400, round(lat * MINUTE))))
        if not out or out[-1] != p:
            out.append(p)
    return out


def cut_edges(points, south_edge):
    """Splits a line where a step runs along a cut edge of the data."""
    lines = [[]]
    for p in points:
        q = lines[-1][-1] if lines[-1] else None
        if q is not None:
            on_meridian = abs(p[0]) >= 10800 - 1 and abs(q[0]) >= 10800 - 1
            on_south_edge = p[1] <= south_edge and q[1] <= south_edge
            if on_meridian or on_south_edge:
                lines.append([])
        lines[-1].append(p)
    return [line for line in lines if len(line) >= 2]


def records_of(line, kind):
    """Closed records that draw the line once."""
    if line[0] == line[-1] and len(line) <= PIECE:
        return [(kind, line)]
    records = []
    start = 0
    while start < len(line) - 1:
        piece = line[start:start + PIECE]
        records.append((kind, piece + piece[-2::-1]))
        start += PIECE - 1
    return records


def main(source, target):
    with open(source, encoding="utf-8") as f:
        topology = json.load(f)
    arcs = decode_arcs(topology)
    users = arc_users(topology["objects"]["countries"]["geometries"])
    south_edge = round(topology["bbox"][1] * MINUTE) + 1
    records = []
    counts = {KIND_COASTLINE: 0, KIND_LAND_BORDER: 0}
    for index, arc in enumerate(arcs):
        if index not in users:
            continue
        kind = KIND_COASTLINE if users[index] == 1 else KIND_LAND_BORDER
        for line in cut_edges(to_minutes(arc), south_edge):
            counts[kind] += len(line)
            records.extend(records_of(line, kind))
    out = bytearray()
    for kind, points in records:
        out += struct.pack("<iB", len(points), kind)
        for lon, lat in points:
            out += struct.pack("<hh", lon, lat)
    with open(target, "wb") as f:
        f.write(out)
    total = sum(len(p) for _, p in records)
    print(f"{target}: {len(records)} records, {total} points, {len(out)} bytes; "
          f"coastline {counts[KIND_COASTLINE]} and land border {counts[KIND_LAND_BORDER]} "
          f"distinct points")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: make_countries.py COUNTRIES_TOPOJSON OUTPUT")
    main(sys.argv[1], sys.argv[2])
