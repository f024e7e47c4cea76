// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/ChannelSet.h"

#include "platform/FileIO.h"
#include "platform/ParallelRows.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <system_error>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace fs = std::filesystem;

namespace kestrava {

namespace {

// A channel with (almost) no signal: at least kDarkShare of its pixels, in
// every fourth row, at most kDarkLevel.
constexpr int kDarkLevel = 8;
constexpr double kDarkShare = 0.995;
bool IsDarkChannel(const TExtBitmap& picture) {
    if (picture.Empty() || picture.PixelFormat() != TPixelFormat::pf8bit) return false;
    long long bright = 0, all = 0;
    for (int y = 0; y < picture.Height(); y += 4) {
        const std::uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < picture.Width(); ++x)
            bright += row[x] > kDarkLevel;
        all += picture.Width();
    }
    return static_cast<double>(bright) <= (1.0 - kDarkShare) * static_cast<double>(all);
}

std::string SizeOf(const TChannelPicture& channel) {
    return "channel " + std::to_string(channel.apid) + " (" + channel.file.filename().string() +
           ") is " + std::to_string(channel.picture.Width()) + " x " +
           std::to_string(channel.picture.Height()) + " pixels";
}

// Refuses channels no pass can have, and channels of different widths (files
// of different passes, or a damaged one), naming each with its size.
void CheckChannelSizes(const std::array<TChannelPicture*, 3>& channels) {
    std::string implausible;
    for (const TChannelPicture* channel : channels) {
        if (channel == nullptr) continue;
        const TExtBitmap& picture = channel->picture;
        if (picture.Width() < kFewestChannelColumns || picture.Width() > kMostChannelColumns ||
            picture.Height() < kFewestChannelLines || picture.Height() > kMostChannelLines)
            implausible += (implausible.empty() ? "" : "; ") + SizeOf(*channel);
    }
    if (!implausible.empty())
        throw std::runtime_error("Not a picture of a pass: " + implausible + " (a channel has " +
                                 std::to_string(kFewestChannelColumns) + " to " +
                                 std::to_string(kMostChannelColumns) + " columns and " +
                                 std::to_string(kFewestChannelLines) + " to " +
                                 std::to_string(kMostChannelLines) + " lines)");
    const TChannelPicture* first = nullptr;
    std::string sizes;
    bool differ = false;
    for (const TChannelPicture* channel : channels) {
        if (channel == nullptr) continue;
        sizes += (sizes.empty() ? "" : ", ") + SizeOf(*channel);
        if (first && channel->picture.Width() != first->picture.Width()) differ = true;
        if (!first) first = channel;
    }
    if (differ) throw std::runtime_error("Channels of different widths, not of one pass: " + sizes);
}

// Where one plane of the Source image comes from: rows of an 8-bit channel
// image, `offset` lines lower; Source column x shows channel column
// x + shift; none for an absent channel.
struct TPlaneSource {
    const TExtBitmap* channel = nullptr;
    int offset = 0;
    int shift = 0;

    // The Source columns [first, last) that a channel row shows, the same for
    // every row.
    void Columns(int sourceWidth, int& first, int& last) const {
        first = channel ? std::clamp(-shift, 0, sourceWidth) : 0;
        last = channel ? std::clamp(channel->Width() - shift, first, sourceWidth) : 0;
    }
    // The channel row that Source row r shows, as the byte for Source column
    // 0; none when the channel has no such row.
    const std::uint8_t* RowFor(int r) const {
        if (channel == nullptr) return nullptr;
        const long long row = static_cast<long long>(r) - offset;
        if (row < 0 || row >= channel->Height()) return nullptr;
        return channel->ScanLine(static_cast<int>(row)) + shift;
    }
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTRAVA_SHUFFLED_INTERLEAVE 1
// Byte k of the 48 that sixteen pixels make takes byte k / 3 of plane k % 3:
// per 16-byte block j and plane p, the byte to take or 0x80 (none).
struct TInterleaveMasks {
    alignas(16) std::uint8_t byte[3][3][16];
};
constexpr TInterleaveMasks MakeInterleaveMasks() {
    TInterleaveMasks masks{};
    for (int j = 0; j < 3; ++j)
        for (int p = 0; p < 3; ++p)
            for (int k = 0; k < 16; ++k) {
                const int i = 16 * j + k;
                masks.byte[j][p][k] = i % 3 == p ? static_cast<std::uint8_t>(i / 3) : 0x80;
            }
    return masks;
}
constexpr TInterleaveMasks kInterleaveMasks = MakeInterleaveMasks();

// Sixteen pixels at a time by byte shuffles (SSSE3); returns how many
// pixels it wrote (a multiple of 16).
__attribute__((target("ssse3"))) int InterleaveShuffled(const std::uint8_t* blue,
                                                        const std::uint8_t* green,
                                                        const std::uint8_t* red,
                                                        std::uint8_t* out,
                                                        int count) {
    const auto mask = [](int j, int p) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(kInterleaveMasks.byte[j][p]));
    };
    int x = 0;
    for (; x + 16 <= count; x += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + x));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + x));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + x));
        for (int j = 0; j < 3; ++j) {
            const __m128i bytes =
                _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, mask(j, 0)), _mm_shuffle_epi8(g, mask(j, 1))),
                             _mm_shuffle_epi8(r, mask(j, 2)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x + 16 * j), bytes);
        }
    }
    return x;
}

bool HasShuffles() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

// Pixels [0, count) from three full planes: sixteen at a time by byte
// shuffles where the processor has them, else four pixels (three words) at
// a time, as byte stores would be three times as many.
void InterleaveRow(const std::uint8_t* __restrict blue,
                   const std::uint8_t* __restrict green,
                   const std::uint8_t* __restrict red,
                   std::uint8_t* __restrict out,
                   int count) {
    int x = 0;
#if defined(KESTRAVA_SHUFFLED_INTERLEAVE)
    if (HasShuffles()) x = InterleaveShuffled(blue, green, red, out, count);
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 4 <= count; x += 4) {
            std::uint32_t b, g, r;
            std::memcpy(&b, blue + x, 4);
            std::memcpy(&g, green + x, 4);
            std::memcpy(&r, red + x, 4);
            const std::uint32_t w0 =
                (b & 0xFF) | (g & 0xFF) << 8 | (r & 0xFF) << 16 | (b & 0xFF00) << 16;
            const std::uint32_t w1 =
                (g >> 8 & 0xFF) | (r & 0xFF00) | (b & 0xFF0000) | (g & 0xFF0000) << 8;
            const std::uint32_t w2 =
                (r >> 16 & 0xFF) | (b >> 24) << 8 | (g >> 24) << 16 | (r & 0xFF000000);
            std::memcpy(out + 3 * x, &w0, 4);
            std::memcpy(out + 3 * x + 4, &w1, 4);
            std::memcpy(out + 3 * x + 8, &w2, 4);
        }
    }
    for (; x < count; ++x) {
        out[3 * x] = blue[x];
        out[3 * x + 1] = green[x];
        out[3 * x + 2] = red[x];
    }
}

// Every byte of Source from the three planes in one pass over its rows (each
// row's planes are written while the row is in the cache); a byte without a
// channel byte is 0.
void AssembleSource(TExtBitmap& source, const TPlaneSource (&planes)[3]) {
    const int width = source.Width();
    ParallelRows(source.Height(), [&](int first, int last) {
        int from[3], to[3];
        for (int p = 0; p < 3; ++p)
            planes[p].Columns(width, from[p], to[p]);
        for (int r = first; r < last; ++r) {
            std::uint8_t* out = source.ScanLine(r);
            const std::uint8_t* rows[3];
            bool whole = true;
            for (int p = 0; p < 3; ++p) {
                rows[p] = planes[p].RowFor(r);
                whole = whole && rows[p] && from[p] == 0 && to[p] == width;
            }
            if (whole) {
                InterleaveRow(rows[0], rows[1], rows[2], out, width);
                continue;
            }
            // Where every plane has its byte (all of the row but the few
            // columns a shifted channel leaves, as the infrared channel's
            // pixel offset does) the row is interleaved as a whole one; the
            // rest byte by byte.
            int lo = 0, hi = width;
            for (int p = 0; p < 3; ++p) {
                lo = rows[p] ? std::max(lo, from[p]) : width;
                hi = rows[p] ? std::min(hi, to[p]) : 0;
            }
            if (lo >= hi) lo = hi = 0;
            if (hi > lo)
                InterleaveRow(rows[0] + lo, rows[1] + lo, rows[2] + lo, out + 3 * lo, hi - lo);
            for (int p = 0; p < 3; ++p) {
                std::uint8_t* plane = out + p;
                const int x0 = rows[p] ? from[p] : 0, x1 = rows[p] ? to[p] : 0;
                const auto write = [&](int x) {
                    plane[3 * x] = x >= x0 && x < x1 ? rows[p][x] : 0;
                };
                for (int x = 0; x < lo; ++x)
                    write(x);
                for (int x = hi; x < width; ++x)
                    write(x);
            }
        }
    });
}

// A time of day as hh:nn:ss.zzz.
std::string ClockTime(double dayFraction) {
    const auto ms = static_cast<long long>(std::llround(dayFraction * 86400000.0));
    char text[32];
    std::snprintf(text,
                  sizeof text,
                  "%02lld:%02lld:%02lld.%03lld",
                  ms / 3600000 % 24,
                  ms / 60000 % 60,
                  ms / 1000 % 60,
                  ms % 1000);
    return text;
}

} // namespace

TFilledLines FillLostLines(TExtBitmap& channel, int maxGap) {
    TFilledLines filled;
    if (channel.PixelFormat() != TPixelFormat::pf8bit || channel.Empty() || maxGap < 1)
        return filled;
    const int height = channel.Height();
    const std::size_t width = channel.RowBytes();
    const auto zero = [&](int y) {
        const std::uint8_t* row = channel.ScanLine(y);
        return std::all_of(row, row + width, [](std::uint8_t b) { return b == 0; });
    };
    int y = 0;
    while (y < height) {
        if (!zero(y)) {
            ++y;
            continue;
        }
        const int first = y;
        while (y < height && zero(y))
            ++y;
        // Rows [first, y) are zero; they need a good row on both sides.
        if (first == 0 || y == height) continue;
        const int gap = y - first;
        if (gap > maxGap) {
            ++filled.longerGaps;
            continue;
        }
        const std::uint8_t* above = channel.ScanLine(first - 1);
        const std::uint8_t* below = channel.ScanLine(y);
        const int span = gap + 1;
        for (int k = 1; k <= gap; ++k) {
            std::uint8_t* row = channel.ScanLine(first - 1 + k);
            for (std::size_t x = 0; x < width; ++x)
                row[x] = static_cast<std::uint8_t>((above[x] * (span - k) + below[x] * k +
                                                    span / 2) /
                                                   span);
        }
        filled.lines += gap;
        ++filled.gaps;
    }
    return filled;
}

void CopyChannelToPlane(const TExtBitmap& channel, TExtBitmap& source, int offset, int plane) {
    if (channel.PixelFormat() != TPixelFormat::pf8bit ||
        source.PixelFormat() != TPixelFormat::pf24bit || plane < 0 || plane > 2)
        return;
    const int columns = std::min(channel.Width(), source.Width());
    for (int r = 0; r < source.Height(); ++r) {
        const long long channelRow = static_cast<long long>(r) - offset;
        if (channelRow < 0 || channelRow >= channel.Height()) continue;
        const std::uint8_t* from = channel.ScanLine(static_cast<int>(channelRow));
        std::uint8_t* to = source.ScanLine(r) + plane;
        for (int x = 0; x < columns; ++x)
            to[3 * x] = from[x];
    }
}

namespace {

using TNote = std::function<void(const std::string&)>;
// Blue 64, green 65, red the thermal channel 68, else the 3.5-4.1 um channel
// 67, else 66; null where the pass has none.
using TSourceChannels = std::array<TChannelPicture*, 3>;

TSourceChannels SourceChannels(TPassFiles& pass) {
    TSourceChannels channels{nullptr, nullptr, nullptr};
    const auto redRank = [](int apid) {
        return apid == 68 ? 3 : apid == 67 ? 2 : apid == 66 ? 1 : 0;
    };
    for (auto& channel : pass.channels) {
        if (channel.apid == 64) channels[0] = &channel;
        if (channel.apid == 65) channels[1] = &channel;
        if (redRank(channel.apid) > (channels[2] ? redRank(channels[2]->apid) : 0))
            channels[2] = &channel;
    }
    return channels;
}

// The channels with signal. A night pass: when every visible channel is dark
// and another channel has signal, the visible ones are left out of the
// products (the Source keeps them: they add nothing to it, and nothing is
// lost). One dark visible channel beside a bright one is a day over dark
// ground or sea, and stays.
TChannelMask ChannelsWithSignal(const TSourceChannels& channels, const TNote& note) {
    TChannelMask withSignal = 0, visible = 0, dark = 0;
    for (const TChannelPicture* channel : channels) {
        if (!channel || channel->picture.Empty()) continue;
        withSignal |= ChannelBit(channel->apid);
        if (channel->apid > 66) continue;
        visible |= ChannelBit(channel->apid);
        if (IsDarkChannel(channel->picture)) dark |= ChannelBit(channel->apid);
    }
    if (dark == 0 || dark != visible || (withSignal & ~dark) == 0) return withSignal;
    for (const TChannelPicture* channel : channels)
        if (channel && (dark & ChannelBit(channel->apid)))
            note("Channel " + std::to_string(channel->apid) +
                 " is dark (a night pass): no product is made from it");
    return withSignal & ~dark;
}

// Whether the picture is turned, what decided, and the log line that says so.
void DecidePassDirection(const TChannelSetRequest& request,
                         const TPassFiles& pass,
                         TChannelSetResult& result) {
    switch (request.direction) {
    case TPassDirection::Northbound:
        result.rotate = true;
        result.rule = TDirectionRule::Chosen;
        result.directionNote = "Pass direction: northbound, as chosen; picture turned";
        break;
    case TPassDirection::Southbound:
        result.rotate = false;
        result.rule = TDirectionRule::Chosen;
        result.directionNote = "Pass direction: southbound, as chosen";
        break;
    case TPassDirection::Auto:
        if (request.northboundFromOrbit) {
            result.rotate = *request.northboundFromOrbit;
            result.rule = TDirectionRule::Orbit;
            result.directionNote = result.rotate
                                       ? "Pass direction from the orbit: northbound; picture turned"
                                       : "Pass direction from the orbit: southbound";
        } else {
            const double timeOfDay = pass.firstLineTimeOfDay.value_or(0.0);
            result.rotate = timeOfDay > kLatestSouthboundTime;
            result.rule = TDirectionRule::TimeOfDay;
            result.directionNote =
                "Pass direction from the time of day: first line at " + ClockTime(timeOfDay) +
                (result.rotate ? ", after 13:30; picture turned" : ", not after 13:30");
        }
        break;
    }
}

// Fills the lost lines of a channel when asked, saying how many.
void FillLostLinesOf(TChannelPicture& channel, int limit, const TNote& note) {
    const TFilledLines lost = FillLostLines(channel.picture, limit);
    char line[200];
    std::snprintf(line,
                  sizeof line,
                  "Channel %d: %d lost line(s) filled in %d gap(s)",
                  channel.apid,
                  lost.lines,
                  lost.gaps);
    std::string text = line;
    if (lost.longerGaps > 0) {
        std::snprintf(line,
                      sizeof line,
                      "; %d gap(s) longer than %d lines left as they are",
                      lost.longerGaps,
                      limit);
        text += line;
    }
    note(text);
}

// A channel whose start time puts all its lines below the picture would
// leave its plane blank without a word. Throws when no channel has a line
// to show.
void CheckChannelsPlaced(const TSourceChannels& channels, int height, const TNote& note) {
    int placed = 0;
    for (const TChannelPicture* channel : channels) {
        if (channel == nullptr || channel->picture.Empty()) continue;
        if (channel->lineOffset < height) {
            ++placed;
            continue;
        }
        char line[200];
        std::snprintf(
            line,
            sizeof line,
            "Channel %d starts %d lines after the first channel, beyond the "
            "picture's %d lines: its plane stays blank (check the time in its .stat file)",
            channel->apid,
            channel->lineOffset,
            height);
        note(line);
    }
    if (placed == 0)
        throw std::runtime_error("No usable channel: no channel file of the pass has a line to show");
}

// The 24-bit Source of width x height from the channels, the infrared one
// lined up by the offsets; where its pixels lie goes into the result.
void AssembleChannels(TExtBitmap& source,
                      const TSourceChannels& channels,
                      const TChannelSetRequest& request,
                      int width,
                      int height,
                      TChannelSetResult& result) {
    // Every byte is written below, so a Source of the same width keeps its
    // buffer as it is.
    if (source.PixelFormat() == TPixelFormat::pf24bit && source.Width() == width &&
        !source.HasPalette() && source.Palette() == TExtBitmap::GreyRamp())
        source.SetHeight(height);
    else
        source.ResetForOverwrite(width, height, TPixelFormat::pf24bit);
    // As CopyChannelToPlane for each plane of a cleared Source, in one pass.
    TPlaneSource planes[3];
    for (int plane = 0; plane < 3; ++plane)
        if (channels[plane] != nullptr)
            planes[plane] = {&channels[plane]->picture, channels[plane]->lineOffset, 0};
    // An infrared channel lined up with the visible ones: Source pixel (x, y)
    // shows its pixel (x + pixel offset, y + line offset).
    if (channels[2] != nullptr && (channels[2]->apid == 68 || channels[2]->apid == 67)) {
        planes[2].offset -= request.irLineOffset;
        planes[2].shift = request.irPixelOffset;
    }
    AssembleSource(source, planes);
    if (planes[2].channel) {
        int x0 = 0, x1 = 0;
        planes[2].Columns(width, x0, x1);
        const int y0 = std::clamp(planes[2].offset, 0, height);
        const int y1 = std::clamp(planes[2].offset + planes[2].channel->Height(), y0, height);
        result.redData = TPixelRect{x0, y0, x1, y1};
        // Lines the decoder lost: all-zero rows of the red channel.
        result.redLostRows.assign(static_cast<std::size_t>(height), false);
        for (int r = y0; r < y1; ++r) {
            const std::uint8_t* row = planes[2].channel->ScanLine(r - planes[2].offset);
            result.redLostRows[static_cast<std::size_t>(r)] = std::all_of(
                row, row + planes[2].channel->Width(), [](std::uint8_t b) { return b == 0; });
        }
    }
}

} // namespace

TChannelSetResult
LoadChannelSet(TPassFiles& pass, TExtBitmap& source, const TChannelSetRequest& request) {
    TChannelSetResult result;
    const TNote note = [&](const std::string& line) {
        if (request.log) request.log->Add(line);
    };
    const TSourceChannels channels = SourceChannels(pass);
    result.thermal = pass.Has(68);
    if (channels[0] == nullptr && channels[1] == nullptr && channels[2] == nullptr)
        throw std::runtime_error(
            "No usable channel: the pass has none of channels 64, 65, 66, 67 and 68");
    CheckChannelSizes(channels);
    result.withSignal = ChannelsWithSignal(channels, note);
    if (channels[2]) result.redApid = channels[2]->apid;
    DecidePassDirection(request, pass, result);

    int width = 0, height = 0;
    for (TChannelPicture* channel : channels) {
        if (channel == nullptr) continue;
        if (request.fillLostLinesLimit > 0)
            FillLostLinesOf(*channel, request.fillLostLinesLimit, note);
        width = std::max(width, channel->picture.Width());
        height = std::max(height, channel->picture.Height());
    }
    CheckChannelsPlaced(channels, height, note);
    AssembleChannels(source, channels, request, width, height, result);
    return result;
}

TChannelSetResult
LoadChannelSet(const std::string& fileName, TExtBitmap& source, const TChannelSetRequest& request) {
    TPassFiles pass;
    try {
        pass = ReadPass(fileName);
    } catch (const EPassInput& e) {
        if (request.log)
            for (const auto& line : e.Notes())
                request.log->Add(line);
        throw std::runtime_error(e.what());
    }
    if (request.log)
        for (const auto& line : pass.notes)
            request.log->Add(line);
    return LoadChannelSet(pass, source, request);
}

} // namespace kestrava
