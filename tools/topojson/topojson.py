# SPDX-License-Identifier: GPL-3.0-or-later
"""TopoJSON decoding shared by the data converters in tools/ (standard library
only): the arcs of a quantised topology, the rings of its polygons, and the
varints the converters' output formats use.

A converter in a sibling folder imports it with

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                    os.pardir, "topojson"))
    import topojson
"""


def quantised_arcs(topology):
    """Every arc as a list of points on the topology's integer grid."""
    arcs = []
    for arc in topology["arcs"]:
        x = y = 0
        points = []
        for dx, dy in arc:
            x += dx
            y += dy
            points.append((x, y))
        arcs.append(points)
    return arcs


def decode_arcs(topology):
    """Every arc as a list of (longitude, latitude) points in degrees."""
    scale_x, scale_y = topology["transform"]["scale"]
    shift_x, shift_y = topology["transform"]["translate"]
    return [[(x * scale_x + shift_x, y * scale_y + shift_y) for x, y in arc]
            for arc in quantised_arcs(topology)]


def rings_of(geometry):
    """The rings (lists of arc indices) of a polygon geometry, at any depth."""
    kind = geometry["type"]
    if kind == "Polygon":
        yield from geometry["arcs"]
    elif kind == "MultiPolygon":
        for polygon in geometry["arcs"]:
            yield from polygon
    elif kind == "GeometryCollection":
        for child in geometry["geometries"]:
            yield from rings_of(child)


def ring_points(ring, arcs):
    """The points of a ring, its arcs joined (a negative index runs reversed)."""
    points = []
    for index in ring:
        arc = arcs[index] if index >= 0 else arcs[~index][::-1]
        points.extend(arc if not points else arc[1:])
    return points


def varint(value):
    """7 bits a byte, low bits first, high bit set when more follow."""
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)
