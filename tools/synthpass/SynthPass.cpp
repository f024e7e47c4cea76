// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/synthpass/SynthPass.h"

#include "platform/ParallelRows.h"
#include "platform/FileIO.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace kestrava {

namespace {

// Used only to turn start lines into time in SynthStatTime. It is separate from o.linePeriod,
// which is checked and written to the .stat file but takes no part in that sum.
constexpr double kLinesPerSecond = 6.0; // the imager's line rate
constexpr std::int64_t kMsPerDay = 86'400'000;

// --- Deterministic noise ------------------------------------------------------------

std::uint32_t Hash(std::int64_t x, std::int64_t y, std::uint32_t seed) {
    // The casts wrap negative coordinates modulo 2^32, which is well defined for unsigned types.
    // The result depends on the arguments alone, with no state kept, so rows can be computed in
    // any order and on any thread.
    auto h = static_cast<std::uint32_t>(x) * 0x85EBCA6Bu ^
             static_cast<std::uint32_t>(y) * 0xC2B2AE35u ^ seed * 0x9E3779B9u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// The divisor is half of the largest hash, so 0 gives -1 and 4294967295 gives exactly 1.
double Lattice(std::int64_t x, std::int64_t y, std::uint32_t seed) {
    return Hash(x, y, seed) / 2147483647.5 - 1.0; // -1 .. 1
}

// Maps 0 to 0, 0.5 to 0.5 and 1 to 1 with a slope of zero at both ends, so neighbouring noise
// cells join without a crease. t has to lie in 0 .. 1.
double Smooth(double t) {
    return t * t * (3 - 2 * t);
}

// Value noise, -1 .. 1, features one unit apart.
double Noise(double x, double y, std::uint32_t seed) {
    // floor and not a plain cast, which would round towards zero: -0.3 has to fall in cell -1 at
    // 0.7, or the pattern would break at zero.
    const double fx = std::floor(x), fy = std::floor(y);
    const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
    const double u = Smooth(x - fx), v = Smooth(y - fy);
    const double a = Lattice(ix, iy, seed), b = Lattice(ix + 1, iy, seed);
    const double c = Lattice(ix, iy + 1, seed), d = Lattice(ix + 1, iy + 1, seed);
    return (a + (b - a) * u) * (1 - v) + (c + (d - c) * u) * v;
}

// Fractal noise: octaves of halving size and weight, about -1 .. 1.
double Fractal(double x, double y, std::uint32_t seed, int octaves) {
    double sum = 0, weight = 0.5, scale = 1;
    for (int i = 0; i < octaves; ++i) {
        // A seed of its own for each octave keeps the layers from repeating one another at
        // different sizes.
        sum += weight * Noise(x * scale, y * scale, seed + static_cast<std::uint32_t>(i) * 101u);
        weight *= 0.5;
        scale *= 2.03;
    }
    // The weights add up to 1 - 0.5^octaves, 0.875 for three octaves, so the division restores the
    // full range. At least one octave is needed, or this divides by zero.
    return sum / (1 - std::pow(0.5, octaves));
}

// Rises from 0 at edge0 to 1 at edge1 and stays flat outside: Step(0.1, 0.45, 0.275) is 0.5. The
// edges must differ, since their distance is the divisor.
double Step(double edge0, double edge1, double x) {
    return Smooth(std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0));
}

double Mix(double a, double b, double t) {
    return a + (b - a) * t;
}

// --- The scene --------------------------------------------------------------------------

// Counts of channels 64, 65, 66 and 68 at a point. px runs 0..1 across the
// picture, py down it in units of the width (so features keep their shape
// whatever the size), pv 0..1 down the picture.
std::array<double, 4> SceneAt(double px, double py, double pv, std::uint32_t seed) {
    // Land: rough elevation plus continent blobs, one every 0.8 widths down
    // the track, alternating sides.
    double blobs = 0;
    // Only four blobs around the point are summed. The radius is at most 0.32, so blobs further
    // off add next to nothing, and the cost does not grow with the length of the picture. At the
    // top k starts at -1, where k % 2 is -1 and still counts as odd.
    const int nearest = static_cast<int>(std::floor(py / 0.8));
    for (int k = nearest - 1; k <= nearest + 2; ++k) {
        const double jitter = Lattice(k, 7, seed) * 0.08;
        const double cx = (k % 2 == 0 ? 0.27 : 0.73) + jitter;
        const double cy = 0.35 + 0.8 * k + jitter;
        const double r = 0.26 + 0.06 * Lattice(k, 11, seed);
        const double d2 = (px - cx) * (px - cx) + (py - cy) * (py - cy);
        blobs += 0.75 * std::exp(-d2 / (r * r));
    }
    const double relief = Fractal(3 * px, 3 * py, seed, 5);
    // The coast lies at elevation 0. Subtracting 0.32 puts points with little blob and relief
    // under water.
    const double elevation = 0.5 * relief + blobs - 0.32;
    // Lakes in the higher ground.
    const double lakes = Step(0.42, 0.47, Fractal(7 * px + 30, 7 * py + 9, seed + 21, 3)) *
                         Step(0.12, 0.2, elevation);
    const double land = Step(-0.015, 0.015, elevation) * (1 - lakes);
    const double detail = Fractal(18 * px, 18 * py, seed + 7, 3);
    // A dry region inland: bright and warm.
    const double dryness = Step(0.0, 0.2, Fractal(1.3 * px + 5, 1.3 * py + 2, seed + 3, 3)) *
                           Step(0.08, 0.22, elevation);

    // Clouds: a frontal band slanting across the track, broken cumulus, and
    // round storm cells with cold tops.
    const double front =
        0.55 + 1.6 * std::floor(py / 1.6) + 0.25 * (px - 0.5) + 0.06 * std::sin(9 * px + seed);
    const double frontPos = py - front;
    const double band = std::exp(-frontPos * frontPos / 0.012);
    const double texture = Fractal(5 * px + 20, 5 * py + 5, seed + 13, 5);
    double cover = Step(0.1, 0.45, 0.9 * texture + 0.75 * band - 0.2);
    double height = std::clamp(0.25 + 0.55 * band + 0.25 * texture, 0.0, 1.0);
    const int storm = static_cast<int>(std::floor(py / 1.2));
    for (int k = storm - 1; k <= storm + 1; ++k) {
        const double cx = 0.6 + 0.25 * Lattice(k, 3, seed);
        const double cy = 0.9 + 1.2 * k + 0.2 * Lattice(k, 5, seed);
        const double r = 0.06 + 0.02 * Lattice(k, 9, seed);
        // Ragged edges: the distance is taken to a warped point.
        const double wx = px + 0.9 * r * texture - cx, wy = py + 0.9 * r * relief - cy;
        const double cell = std::exp(-(wx * wx + wy * wy) / (r * r));
        // The maximum lets a storm raise cover and height but never thin out a cloud that is
        // already there.
        cover = std::max(cover, Step(0.15, 0.5, cell));
        height = std::max(height, Step(0.1, 0.7, cell));
    }

    // Surface counts: sea, vegetated land, dry land.
    const double sea64 = 30, sea65 = 20, sea66 = 10;
    const double veg64 = 62 + 14 * detail, veg65 = 108 + 22 * detail, veg66 = 86 + 10 * detail;
    const double dry64 = 168 + 10 * detail, dry65 = 172 + 8 * detail, dry66 = 196 + 8 * detail;
    double s64 = Mix(sea64, Mix(veg64, dry64, dryness), land);
    double s65 = Mix(sea65, Mix(veg65, dry65, dryness), land);
    double s66 = Mix(sea66, Mix(veg66, dry66, dryness), land);
    // Thermal counts rise with temperature: sea about 20 C, land about 30 C
    // cooling down the track, the dry region about 38 C.
    const double sea68 = 140 + 4 * Fractal(2 * px, 2 * py, seed + 17, 3);
    // pv takes up to 18 counts off the land between the top and the bottom of the picture.
    const double land68 = 176 + 8 * detail - 18 * pv;
    double s68 = Mix(sea68, Mix(land68, 233, dryness), land);

    // Clouds over it: bright in the visible, ice tops dark at 1.6 um, cloud
    // tops from about 8 C (low) to about -55 C (storm tops, count 10).
    const double thickness = 0.6 + 0.4 * cover;
    // Cover 1 gives thickness 1 and a count of 245; at thin cover the count nears 217, but Mix
    // then lets the surface show through.
    const double cloudVisible = 175 + 70 * thickness;
    s64 = Mix(s64, cloudVisible, cover);
    s65 = Mix(s65, cloudVisible - 6, cover);
    s66 = Mix(s66, Mix(170, 65, height), cover);
    s68 = Mix(s68, 112 - 102 * height, cover);

    // Sunlight weakens down the track and towards the edges of the swath.
    const double across = 2 * px - 1;
    const double light = (0.82 + 0.18 * (1 - pv)) * (1 - 0.18 * across * across);
    // The fourth channel is thermal and gets no sunlight factor; it loses up to 5 counts towards
    // the edges instead. At the lower corners light is 0.82 * 0.82, about 0.67.
    return {s64 * light, s65 * light, s66 * light, s68 - 5 * across * across};
}

std::uint8_t ToCount(double value, std::uint32_t grain) {
    // A little sensor grain so flat areas are not perfectly flat.
    const double noisy = value + static_cast<double>(grain % 5) - 2.0;
    // Grain shifts the value by -2 to 2, so the clamp has to follow it: 254.6 plus 2 would
    // otherwise pass 255 and wrap in the cast.
    return static_cast<std::uint8_t>(std::lround(std::clamp(noisy, 0.0, 255.0)));
}

// Both public functions that render call this first, and the code behind them relies on these
// ranges. The limits on doubles are written as negated ranges because a NaN fails every comparison
// and is refused that way.
void Validate(const TSynthPassOptions& o) {
    auto fail = [](const std::string& what) { throw ESynthPassError(what); };
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (o.year % 4 == 0 && o.year % 100 != 0) || o.year % 400 == 0;
    // The month is tested before it indexes kDays, so the order of these conditions has to stay.
    if (o.year < 1900 || o.year > 9999 || o.month < 1 || o.month > 12 || o.day < 1 ||
        o.day > kDays[o.month - 1] + (o.month == 2 && leap ? 1 : 0) || o.hour < 0 || o.hour > 23 ||
        o.minute < 0 || o.minute > 59 || o.second < 0 || o.second > 59)
        fail("Not a valid date and time");
    if (o.width < 1 || o.width > 20000) fail("Width must be 1 to 20000 pixels");
    if (o.height < 1 || o.height > 60000) fail("Height must be 1 to 60000 lines");
    for (int lines : o.startLines)
        if (lines < 0 || lines > 1000) fail("Start lines must be 0 to 1000");
    if (!(o.firstLineDelay >= 0 && o.firstLineDelay < 3600))
        fail("First line delay must be 0 to 3600 seconds");
    if (!(o.statClockAhead >= -24 && o.statClockAhead <= 24))
        fail(".stat clock offset must be -24 to 24 hours");
    if (!(o.linePeriod > 0 && o.linePeriod < 10))
        fail("Line period must be above 0 and below 10 seconds");
    if (o.markerRows < 0 || o.markerRows > 100000) fail("Marker rows must be 0 to 100000");
    // No lower limit: a negative count asks WriteSynthPass to work out the number of rows itself.
    if (o.zeroRows > 1000000) fail("Zero rows must be at most 1000000");
}

std::string Two(int v) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", v);
    return text;
}

} // namespace

std::string SynthPassBaseName(const TSynthPassOptions& o) {
    if (!o.baseName.empty()) return o.baseName;
    const std::string date = std::to_string(o.year);
    if (o.naming == TSynthNaming::Lrpt)
        return date + "_" + Two(o.month) + "_" + Two(o.day) + "_LRPT_" + Two(o.hour) + "-" +
               Two(o.minute) + "-" + Two(o.second) + ".s";
    return date + "-" + Two(o.month) + "-" + Two(o.day) + "-" + Two(o.hour) + "-" + Two(o.minute) +
           "-" + Two(o.second) + "-pass";
}

std::string SynthStatTime(const TSynthPassOptions& o, int channelIndex) {
    const std::int64_t nameMs = ((o.hour * 60LL + o.minute) * 60 + o.second) * 1000;
    const auto aheadMs = std::llround(o.statClockAhead * 3'600'000.0);
    const auto delayMs = std::llround(o.firstLineDelay * 1000.0);
    // Each start rounded to the millisecond, so the line offset computed back
    // from two times is within 0.003 lines of the requested one.
    const auto lineMs = std::llround(o.startLines[static_cast<std::size_t>(channelIndex)] * 1000.0 /
                                     kLinesPerSecond);
    // The sum may run past midnight: 22:30 with a clock 3 hours ahead gives 25:30, which is
    // written as 01:30. In C++ the remainder keeps the sign, so 01:00 with -3 hours leaves -2
    // hours, and adding a day makes it 22:00.
    std::int64_t ms = (nameMs + aheadMs + delayMs + lineMs) % kMsPerDay;
    if (ms < 0) ms += kMsPerDay;
    char text[16];
    std::snprintf(text,
                  sizeof text,
                  "%02d:%02d:%02d.%03d",
                  static_cast<int>(ms / 3'600'000),
                  static_cast<int>(ms / 60'000 % 60),
                  static_cast<int>(ms / 1000 % 60),
                  static_cast<int>(ms % 1000));
    return text;
}

namespace {

// The four planes of the scene, each as tall as the picture plus the latest
// start, so that every channel can take its lines from it.
std::array<TExtBitmap, 4> RenderScene(const TSynthPassOptions& o) {
    // The largest start line is added so that start + height stays inside the plane for every
    // channel.
    const int lines = o.height + *std::max_element(o.startLines.begin(), o.startLines.end());
    std::array<TExtBitmap, 4> planes;
    for (auto& plane : planes)
        plane.Reset(o.width, lines, TPixelFormat::pf8bit);
    const double width = o.width;
    // Each call writes only its own rows and SceneAt has no state, so the picture is the same
    // however the rows are divided.
    ParallelRows(lines, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const double py = (y + 0.5) / width;
            // Divided by the picture height, not the plane height, so the extra rows that serve
            // later starts get a pv above 1.
            const double pv = (y + 0.5) / o.height;
            for (int x = 0; x < o.width; ++x) {
                const double px = (x + 0.5) / width;
                const auto counts = SceneAt(px, py, pv, o.seed);
                for (std::uint32_t c = 0; c < 4; ++c)
                    planes[c].ScanLine(y)[x] = ToCount(counts[c], Hash(x, y, o.seed * 31u + c));
            }
        }
    });
    return planes;
}

TExtBitmap ChannelFromScene(const TSynthPassOptions& o, const TExtBitmap& plane, int channelIndex) {
    const int start = o.startLines[static_cast<std::size_t>(channelIndex)];
    TExtBitmap image(o.width, o.height, TPixelFormat::pf8bit);
    // Copies all rows in one piece, which relies on both bitmaps having the same width and format
    // and so the same row length.
    std::copy_n(plane.ScanLine(start), image.Pixels().size(), image.Pixels().begin());
    return image;
}

} // namespace

TExtBitmap MakeSynthChannel(const TSynthPassOptions& o, int channelIndex) {
    Validate(o);
    if (channelIndex < 0 || channelIndex >= 4) throw ESynthPassError("No such channel");
    // Renders all four planes even though one is returned. The index counts 64, 65, 66, 68 from 0.
    const auto planes = RenderScene(o);
    return ChannelFromScene(o, planes[static_cast<std::size_t>(channelIndex)], channelIndex);
}

TSynthPassFiles WriteSynthPass(const TSynthPassOptions& o) {
    Validate(o);
    std::error_code ec;
    std::filesystem::create_directories(o.folder, ec);
    // The error code is not looked at; what counts is whether the folder exists now, so one that
    // was there before is fine.
    if (!std::filesystem::is_directory(o.folder))
        throw std::runtime_error(o.folder.string() + ": cannot create the folder");

    const std::string base = SynthPassBaseName(o);
    const std::string date = std::to_string(o.year) + "-" + Two(o.month) + "-" + Two(o.day);
    std::string period(32, '\0');
    // snprintf returns the length written, and the resize cuts the string to it, dropping the
    // unused zero bytes.
    period.resize(static_cast<std::size_t>(
        std::snprintf(period.data(), period.size(), "%.7f", o.linePeriod)));
    if (o.decimalComma) std::replace(period.begin(), period.end(), '.', ',');

    int zeroRows = 0, markerRows = 0;
    if (o.overlong) {
        markerRows = o.markerRows;
        zeroRows = o.zeroRows;
        if (zeroRows < 0) {
            // BMP rows are padded to a multiple of four bytes: a width of 1567 takes 1568. The
            // header of an 8-bit BMP is 14 + 40 bytes plus 256 colours of 4 bytes, 1078 in all.
            const std::size_t stride = (static_cast<std::size_t>(o.width) + 3) / 4 * 4;
            const std::size_t header = 1078;
            // The + 1 after the rounded-down division makes the file larger than
            // kOverlongFileBytes, not just equal to it.
            const auto rowsNeeded =
                static_cast<long long>((kOverlongFileBytes - header) / stride + 1);
            zeroRows = static_cast<int>(std::max<long long>(8, rowsNeeded - o.height - markerRows));
        }
    }

    const auto planes = RenderScene(o);
    TSynthPassFiles files;
    // c also selects the plane and the start line, so a channel that is left out must not shift
    // the count.
    for (std::size_t c = 0; c < kSynthChannels.size(); ++c) {
        const int channel = kSynthChannels[c];
        if ((channel == 66 && !o.channel66) || (channel == 68 && !o.channel68)) continue;
        TExtBitmap image = ChannelFromScene(o, planes[c], static_cast<int>(c));
        if (o.overlong) {
            image.SetHeight(o.height + zeroRows + markerRows); // new rows are zero
            // The marker rows come last, after the zero rows, with only their first pixel set.
            // Height 1000 with 8 zero and 2 marker rows marks rows 1008 and 1009.
            for (int r = o.height + zeroRows; r < image.Height(); ++r)
                image.ScanLine(r)[0] = 255;
        }
        const auto name = base + "_" + std::to_string(channel);
        const auto bmp = o.folder / (name + ".bmp");
        const auto stat = o.folder / (name + ".stat");
        image.SaveToFile(bmp);
        WriteFileAtomically(
            stat, SynthStatTime(o, static_cast<int>(c)) + "\r\n" + date + "\r\n" + period + "\r\n");
        // Both lists grow together, so equal positions belong to the same channel.
        files.channels.push_back(bmp);
        files.stats.push_back(stat);
    }
    return files;
}

} // namespace kestrava
