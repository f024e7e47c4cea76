#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Published SGP4 verification cases for the orbit tests: the test element
sets of Vallado, Crawford, Hujsak and Kelso, "Revisiting Spacetrack Report #3"
(AIAA 2006-6753), with the states their implementation prints for them, as
python3-sgp4 ships them (SGP4-VER.TLE, tcppver.out). Run once by hand; the
tests read only the files it writes:

  sgp4_verification.tle  per case: a comment line, line 1, line 2 (69
                         characters each); the case's start, stop and step
                         (minutes) follow line 2 after a blank, as published
  sgp4_verification.csv  set,case,tsince_min,x_km,y_km,z_km,vx_kms,vy_kms,
                         vz_kms,error: the published states; a case whose
                         propagation ends in an error closes with a row of
                         that time and the error code (1-6) and no state

case counts the cases of one catalogue number (20413 is published twice).
Usage: make_verification.py [SGP4_PACKAGE_FOLDER]
"""
import os
import sys

from sgp4.api import Satrec, WGS72


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    data = sys.argv[1] if len(sys.argv) > 1 else "/usr/lib/python3/dist-packages/sgp4"
    tle = open(os.path.join(data, "SGP4-VER.TLE"), encoding="ascii").read().splitlines()
    out = open(os.path.join(data, "tcppver.out"), encoding="ascii").read().splitlines()

    published = []  # (number, rows)
    for line in out:
        fields = line.split()
        if len(fields) == 2 and fields[1] == "xx":
            published.append((fields[0], []))
        else:
            published[-1][1].append(fields[:7])

    cases = []  # (comment, line1, line2 with times)
    comment = ""
    for i, line in enumerate(tle):
        if line.startswith("#"):
            comment = line
        elif line.startswith("1 "):
            cases.append((comment, line, tle[i + 1]))
            comment = ""
    assert len(cases) == len(published)

    seen = {}
    with open(os.path.join(here, "sgp4_verification.tle"), "w", newline="\n") as tle_out, \
         open(os.path.join(here, "sgp4_verification.csv"), "w", newline="\n") as csv_out:
        csv_out.write("set,case,tsince_min,x_km,y_km,z_km,vx_kms,vy_kms,vz_kms,error\n")
        for (comment, line1, line2), (number, rows) in zip(cases, published):
            number = line1[2:7]
            seen[number] = seen.get(number, 0) + 1
            start, stop, step = (float(x) for x in line2[69:].split())
            tle_out.write(f"{comment or '#'}\n{line1[:69]}\n{line2[:69]} {start} {stop} {step}\n")
            # The time at which the published propagation stopped, and why.
            sat = Satrec.twoline2rv(line1[:69], line2[:69], WGS72)
            times = [0.0]
            t = start
            while t <= stop:
                if not (t == start == 0.0):
                    times.append(t)
                t += step
            if t - stop < step - 1e-6:
                times.append(stop)
            stopped = None
            for t in times:
                error, _, _ = sat.sgp4_tsince(t)
                if error:
                    stopped = (t, error)
                    break
            # A case that fails at once repeats the state of the case before
            # it in the published table: not a state of its own.
            for row in rows:
                if stopped is None or float(row[0]) < stopped[0]:
                    csv_out.write(f"{number},{seen[number]}," + ",".join(row) + ",0\n")
            if stopped:
                csv_out.write(f"{number},{seen[number]},{stopped[0]:.8f},,,,,,,{stopped[1]}\n")

if __name__ == "__main__":
    main()
