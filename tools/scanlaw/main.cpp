// SPDX-License-Identifier: GPL-3.0-or-later
// kestrava-scanlaw: how far the located pass's columns lie from where the
// picture shows the ground, across the swath. The pass is located with its
// element set and aligned on its shores (time, roll and yaw: the pass's own
// shift); then the shorelines are placed on the picture and, at every pixel
// along them, the picture's own land/water edge is found in channel 65
// (water dark) where the step is clear and neither side is cloud (channel
// 64). Per 196-column block the shift (columns, lines) that best explains
// the edges' offsets along the shores' normals is fitted; the columns
// relative to the pass's pooled shift are the scan law's error there.
//
// Usage: kestrava-scanlaw CHANNEL_65.bmp KEPLER_FOLDER NORAD SHORELINES.bin
//          [--no-align] [--radius PX] [--lines FIRST LAST] [--polynomial]
//          [--linear] [--span DEGREES]
// --radius: how far from a drawn shore its edge is looked for (5 px); --lines:
// only these picture lines; the measure is made with the satellite's scan
// law and again, located and aligned anew, with the program's column
// polynomial (--polynomial) and with a law linear in the sample over
// --span degrees (--linear: the published 110.1).
// Channel 64 is read beside channel 65 (..._64.bmp) when it is there.

#include "geo/Alignment.h"
#include "geo/Coastline.h"
#include "geo/MapMeteor.h"
#include "imaging/ExtBitmap.h"
#include "input/PassFiles.h"
#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "tools/scanlaw/PictureEdges.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrava;

namespace {

constexpr int kBlockColumns = 196;

using edges::TEdgePoints;
using TBlock = TEdgePoints;
using edges::ShiftOf;

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: kestrava-scanlaw CHANNEL_65.bmp KEPLER_FOLDER NORAD SHORELINES.bin "
                     "[--no-align] [--radius PX] [--lines FIRST LAST] [--polynomial] [--linear] [--span DEGREES]\n");
        return 2;
    }
    const fs::path ch65Path = argv[1];
    const std::string keps = argv[2], norad = argv[3];
    const fs::path shores = argv[4];
    bool align = true, compareLinear = false, comparePolynomial = false;
    double span = 110.1;
    double radius = 5.0;
    int firstLine = 0, lastLine = 1 << 30;
    for (int i = 5; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-align") align = false;
        else if (a == "--linear") compareLinear = true;
        else if (a == "--polynomial") comparePolynomial = true;
        else if (a == "--span" && i + 1 < argc) {
            compareLinear = true;
            span = std::atof(argv[++i]);
        }
        else if (a == "--radius" && i + 1 < argc) radius = std::atof(argv[++i]);
        else if (a == "--lines" && i + 2 < argc) {
            firstLine = std::atoi(argv[++i]);
            lastLine = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "kestrava-scanlaw: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    try {
        TExtBitmap ch65, ch64;
        ch65.LoadFromFile(ch65Path);
        std::string name = ch65Path.string();
        const std::size_t at = name.rfind("_65.");
        bool have64 = false;
        if (at != std::string::npos) {
            const fs::path p64 = name.substr(0, at) + "_64." + name.substr(at + 4);
            if (fs::exists(p64)) {
                ch64.LoadFromFile(p64);
                have64 = true;
            }
        }
        const TCoastline coast = LoadCoastline(shores);
        const int w = ch65.Width(), h = ch65.Height();
        std::vector<std::pair<std::string, TColumnLaw>> laws = {
            {"the satellite's scan law", SatelliteColumnLaw(norad)}};
        if (comparePolynomial) laws.push_back({"the program's column polynomial", TColumnLaw{}});
        if (compareLinear) {
            // The published geometry: 110.1 degrees over 1568 samples, linear
            // in the sample, its middle between samples 783 and 784.
            const double perSample = span / 1568.0;
            const double perModel =
                static_cast<double>(kScannerHalfScanAngle) / kScannerModelColumnsPerHalfScan;
            laws.push_back({"a linear law, " + std::to_string(span) + " degrees over 1568 samples",
                            {0.0f,
                             static_cast<float>(perModel / perSample),
                             static_cast<float>(783.5 - kScannerNadirModelColumn * perModel / perSample)}});
        }
        for (const auto& [lawName, law] : laws) {
        std::printf("\n%s: k2 %.6f, k1 %.5f, k0 %.2f\n", lawName.c_str(),
                    static_cast<double>(law.k2), static_cast<double>(law.k1), static_cast<double>(law.k0));
        TDiagnosticsLog log;
        TCollectingMessageSink messages;
        TFixedClock clock{0.0};
        TMapMeteor locator(keps, log, norad, TLocatorEnvironment{messages, clock, 0.0, {}});
        locator.SetColumnLaw(law);
        TDeFishMapping mapping;
        locator.LocatePass(ReadPassTimes(ch65Path), mapping);
        if (!locator.FitCompleted()) {
            std::fprintf(stderr, "kestrava-scanlaw: the pass could not be located\n");
            return 1;
        }
        if (align) {
            const TAlignmentResult result =
                AlignPass(locator, mapping, coast, {&ch65, nullptr, have64 ? &ch64 : nullptr}, log);
            std::printf("%s\n", log.Lines().back().c_str());
        }
        const TAttitude total = locator.TotalAttitude();
        std::printf("attitude: time %+.2f s, roll %+.3f degrees, yaw %+.2f degrees\n",
                    total.timeOffsetSeconds, total.rollDegrees, total.yawDegrees);
        PrepareForPicture(mapping, false, w, h);
        const int top = std::max(firstLine, 1), bottom = std::min(lastLine, h - 3);
        const auto inside = [&](double x, double y) {
            return x >= 1 && y >= top && x < w - 2 && y < bottom;
        };
        std::vector<TBlock> blocks(static_cast<std::size_t>((w + kBlockColumns - 1) / kBlockColumns));
        TBlock all;
        for (const TCoastRing& ring : coast.rings) {
            bool havePrevious = false;
            double px0 = 0, py0 = 0;
            for (const TGeoPoint& g : ring.points) {
                float c = 0, l = 0;
                if (!mapping.ProjectPoint(g.longitude, g.latitude, true, c, l, true, true)) {
                    havePrevious = false;
                    continue;
                }
                const double x = mapping.PictureColumnOfModel(c), y = l;
                if (havePrevious) {
                    const double dx = x - px0, dy = y - py0, length = std::hypot(dx, dy);
                    // Land lies to the right of the direction of travel.
                    const double nx = -dy / length, ny = dx / length;
                    for (double s = 0.5; length > 0 && length < 20 && s < length; s += 1.0) {
                        const double px = px0 + dx * s / length, py = py0 + dy * s / length;
                        if (!inside(px, py)) continue;
                        const double crossing =
                            edges::EdgeOffset(ch65, have64 ? &ch64 : nullptr, px, py, nx, ny, radius, inside);
                        if (!std::isfinite(crossing)) continue;
                        TBlock& block = blocks[static_cast<std::size_t>(px) / kBlockColumns];
                        block.offsets.push_back(crossing);
                        block.normals.push_back({nx, ny});
                        all.offsets.push_back(crossing);
                        all.normals.push_back({nx, ny});
                    }
                }
                havePrevious = true;
                px0 = x;
                py0 = y;
            }
        }
        int usedAll = 0;
        const std::array<double, 2> pooled = ShiftOf(all, 50, usedAll);
        std::printf("pooled shift of the picture's edges from the drawn shores: columns %+.2f, "
                    "lines %+.2f (%d of %zu points)\n",
                    pooled[0], pooled[1], usedAll, all.offsets.size());
        std::printf("block  columns    points  used  columns  lines  columns-pooled  scan angle\n");
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            int used = 0;
            const std::array<double, 2> s = ShiftOf(blocks[b], 30, used);
            const double mid = (b + 0.5) * kBlockColumns;
            const double k2 = law.k2, k1 = law.k1, k0 = law.k0;
            const double model = (k2 == 0 ? (mid - k0) / k1
                                          : (-k1 + std::sqrt(k1 * k1 - 4 * k2 * (k0 - mid))) / (2 * k2)) +
                                 mapping.ScanShift();
            const double angle = (model - kScannerNadirModelColumn) * kScannerHalfScanAngle /
                                 kScannerModelColumnsPerHalfScan;
            std::printf("%-5zu  %4zu-%4zu  %6zu  %4d  %+7.2f  %+5.2f  %+14.2f  %+9.1f\n",
                        b, b * kBlockColumns, std::min<std::size_t>((b + 1) * kBlockColumns, w) - 1,
                        blocks[b].offsets.size(), used, s[0], s[1], s[0] - pooled[0], angle);
        }
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrava-scanlaw: %s\n", e.what());
        return 1;
    }
}
