// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/Mosaic.h"

#include "imaging/Resample.h"
#include "platform/ParallelRows.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace kestrava {

// Combines the products of several located passes into one 24-bit map and counts how many pixels
// each pass gave. The outlines of all passes fix one shared frame, and each pass then gets its own
// ground map from that frame's pixels to its picture. Rows are filled in parallel: each map pixel
// goes to the pass that sees it nearest its middle column, and drawing follows once the counts are
// summed. The vectors of outlines, ground maps and counts all use the index of the pass in the
// list given.
TMosaic MakeMosaic(const std::vector<TMosaicPass>& passes,
                   const TMapRequest& request,
                   const TMapDrawing& drawing,
                   const std::function<bool()>& cancelled) {
    std::atomic<bool> stop{false};
    const auto stopping = [&] {
        // Once stop is set the callback is not asked again; the other threads see the flag and
        // leave at their next row.
        if (!stop.load(std::memory_order_relaxed) && cancelled && cancelled()) stop = true;
        return stop.load(std::memory_order_relaxed);
    };
    if (passes.empty()) throw EMapError("no pass to map");
    std::vector<std::vector<TGroundPosition>> outlines;
    for (const TMosaicPass& pass : passes) {
        // The order of the tests matters: the null test guards Empty(), and both come before the
        // sizes are read below.
        if (!pass.product || pass.product->Empty() || pass.points.size() < 3)
            throw EMapError(pass.name + ": the pass is not located");
        outlines.push_back(PictureOutlineOnGround(pass.points, pass.place, pass.product->Width(),
                                                  pass.product->Height()));
    }
    TMosaic mosaic;
    const TMosaicPass& first = passes.front();
    // All outlines shape the area, but only the first pass sets the default resolution, so the
    // order of the passes can change the map's size.
    mosaic.frame = MakeMapGeometry(request, outlines,
                                   PictureSpacingOnGround(first.points, first.place,
                                                          first.product->Width(),
                                                          first.product->Height()));
    const TMapFrame& frame = mosaic.frame;
    std::vector<TGroundMap> maps;
    for (std::size_t p = 0; p < passes.size(); ++p) {
        maps.push_back(MapToPicture(frame,
                                    passes[p].place,
                                    passes[p].product->Width(),
                                    passes[p].product->Height(),
                                    outlines[p]));
        if (stopping()) throw EMosaicCancelled();
    }

    mosaic.picture.Reset(frame.width, frame.height, TPixelFormat::pf24bit);
    // One counter list per map row, so threads working on different rows never write to the same
    // counter; they are summed after the loop.
    std::vector<std::vector<long long>> counts(static_cast<std::size_t>(std::max(frame.height, 1)));
    ParallelRows(frame.height, [&](int begin, int end) {
        const auto width = static_cast<std::size_t>(frame.width);
        std::vector<std::vector<float>> columns(passes.size(), std::vector<float>(width));
        std::vector<std::vector<float>> lines(passes.size(), std::vector<float>(width));
        for (int y = begin; y < end; ++y) {
            // Leaving here keeps the rest of the band unfilled, which is why stop is tested again
            // before the picture is used.
            if (stopping()) return;
            auto& count = counts[static_cast<std::size_t>(y)];
            count.assign(passes.size(), 0);
            for (std::size_t p = 0; p < passes.size(); ++p)
                maps[p].Row(y, columns[p].data(), lines[p].data());
            std::uint8_t* row = mosaic.picture.ScanLine(y);
            for (std::size_t x = 0; x < width; ++x) {
                std::size_t best = passes.size();
                double nearest = std::numeric_limits<double>::infinity();
                for (std::size_t p = 0; p < passes.size(); ++p) {
                    const float c = columns[p][x], l = lines[p][x];
                    const int w = passes[p].product->Width(), h = passes[p].product->Height();
                    // Pixel centres are whole numbers, so a picture 100 wide spans -0.5 up to, but
                    // not including, 99.5. The negated form also skips a NaN position.
                    if (!(c >= -0.5f && l >= -0.5f && c < w - 0.5f && l < h - 0.5f)) continue;
                    // Off nadir: the distance from the picture's middle column,
                    // as a share of the half width.
                    const double off = std::fabs(2.0 * c / (w - 1) - 1.0);
                    // With w = 101, column 50 gives off = 0, column 75 gives 0.5 and column 0
                    // gives 1. Offsets within 1e-9 count as a tie, won by the later time; equal
                    // times keep the pass listed first. While best is unset, nearest is infinite,
                    // so the tie test fails before passes[best] is read.
                    if (off < nearest - 1e-9 ||
                        (std::fabs(off - nearest) <= 1e-9 && passes[p].time > passes[best].time)) {
                        nearest = off;
                        best = p;
                    }
                }
                std::uint8_t* out = row + 3 * x;
                if (best == passes.size()) continue; // black: no pass sees it
                ++count[best];
                const TExtBitmap& product = *passes[best].product;
                // Sampled one pixel at a time because neighbouring map pixels may come from
                // different passes. Grey takes the nearest value and repeats it in all three
                // bytes; colour is interpolated straight into the row.
                if (product.PixelFormat() == TPixelFormat::pf8bit) {
                    std::uint8_t grey;
                    SampleRow(product, &columns[best][x], &lines[best][x], 1, &grey,
                              TResampling::kNearest, false);
                    out[0] = out[1] = out[2] = grey;
                } else {
                    SampleRow(product, &columns[best][x], &lines[best][x], 1, out,
                              TResampling::kBilinear, false);
                }
            }
        }
    });
    if (stop) throw EMosaicCancelled();
    mosaic.pixelsOf.assign(passes.size(), 0);
    for (const auto& row : counts)
        for (std::size_t p = 0; p < row.size(); ++p)
            mosaic.pixelsOf[p] += row[p];
    // Tested before drawing, so a map without any picture content ends as an error and not as a
    // bare grid with outlines.
    if (std::all_of(mosaic.pixelsOf.begin(), mosaic.pixelsOf.end(), [](long long n) { return n == 0; }))
        throw EMapError(request.area ? "no pass covers the map area (" + MapAreaText(*request.area) + ")"
                                     : std::string("no pass shows ground on the map"));
    DrawOnMap(mosaic.picture, frame, drawing);
    return mosaic;
}

} // namespace kestrava
