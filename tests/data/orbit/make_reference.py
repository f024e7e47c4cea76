#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reference states for the orbit tests, from python3-sgp4 (Debian package
python3-sgp4; Vallado's implementation of SGP4/SDP4, a different code of the
same models). Run once by hand; the tests read only the files it writes:

  reference_sets.tle    the element sets used (three-line format)
  reference_states.csv  set,tsince_min,x_km,y_km,z_km,vx_kms,vy_kms,vz_kms
                        in the model's inertial frame (TEME), WGS-72

Usage: make_reference.py [KEPS_FOLDER]   (default: the 2025-11-17 snapshot)
"""
import os
import sys

from sgp4.api import Satrec, WGS72

NEAR_EARTH = ["METEOR-M 2", "METEOR-M2 2", "METEOR-M2 3", "METEOR-M2 4",
              "METOP-B", "METOP-C", "NOAA 15", "NOAA 18", "NOAA 19"]
# Molniya-like (half-day resonance), geostationary (synchronous resonance,
# inclination below 0.2 rad: Lyddane's form).
DEEP_SPACE = ["ARKTIKA-M 1", "METEOSAT-11 (MSG-4)", "GOES 16", "HIMAWARI-9"]


def checksum(line):
    total = sum(int(c) if c.isdigit() else (1 if c == "-" else 0) for c in line[:68])
    return line[:68] + str(total % 10)


# A GPS-like set (12-hour orbit, eccentricity below 0.5: deep space without
# resonance terms). Made up for the test, not a real satellite.
GPS_LIKE = ("GPS-LIKE TEST",
            checksum("1 99001U 99001A   25321.50000000  .00000000  00000-0  00000-0 0  999 "),
            checksum("2 99001  55.0000 100.0000 0050000  30.0000 330.0000  2.00563000   10 "))


def read_sets(folder):
    sets = {}
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".txt"):
            continue
        lines = open(os.path.join(folder, name), encoding="ascii").read().splitlines()
        for i in range(0, len(lines) - 2, 3):
            sets[lines[i].strip()] = (lines[i].strip(), lines[i + 1], lines[i + 2])
    return sets


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else "/work/shared/data/keps/2025-11-17"
    sets = read_sets(folder)
    chosen = [sets[n] for n in NEAR_EARTH + DEEP_SPACE] + [GPS_LIKE]
    with open(os.path.join(here, "reference_sets.tle"), "w", newline="\n") as out:
        for name, line1, line2 in chosen:
            out.write(f"{name}\n{line1}\n{line2}\n")
    with open(os.path.join(here, "reference_states.csv"), "w", newline="\n") as out:
        out.write("set,tsince_min,x_km,y_km,z_km,vx_kms,vy_kms,vz_kms\n")
        for name, line1, line2 in chosen:
            deep = name not in NEAR_EARTH
            sat = Satrec.twoline2rv(line1, line2, WGS72)
            # Plus and minus one day; deep-space steps stay above 30 minutes,
            # the reuse interval of the lunar-solar periodics.
            step = 180 if deep else 120
            for tsince in range(-1440, 1441, step):
                error, r, v = sat.sgp4_tsince(float(tsince))
                if error:
                    raise SystemExit(f"{name}: sgp4 error {error} at {tsince}")
                out.write(f"{line1[2:7]},{tsince}," + ",".join(f"{c:.9f}" for c in r + v) + "\n")


if __name__ == "__main__":
    main()
