// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/ChannelSet.h"

#include "app/core/ChannelTrim.h"
#include "platform/ParallelRows.h"
#include "platform/FileIO.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace kestrava {

namespace {

std::string Upper(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Anything but a folder: a special file under a channel's name is named by
// the load that refuses it, not skipped in silence.
bool FileExists(const std::string& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    return fs::exists(status) && !fs::is_directory(status);
}

// A decimal integer field as the toolkit reads it: optional leading blanks and
// sign, then digits only.
std::optional<int> DecimalField(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= text.size()) return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        value = value * 10 + (text[i] - '0');
        if (value > 1000000000) return std::nullopt;
    }
    return static_cast<int>(negative ? -value : value);
}

std::optional<double> EncodeTime(int h, int m, int s, int ms) {
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || ms < 0 || ms > 999)
        return std::nullopt;
    return (((h * 60.0 + m) * 60.0 + s) * 1000.0 + ms) / 86400000.0;
}

// Cuts the rows at the end of the pass from a channel file held in memory:
// first the rows whose first byte is 255, then the all-zero rows, counted in
// stored rows of the padded length the header gives. Rows are stored bottom
// row first, so the end of the pass is the first stored rows (the last ones
// in a top-down file). Returns the rows kept; nothing, the data unchanged,
// when there is nothing to cut or the header is not one the codec reads
// (decoding then says why).
std::optional<int> TrimChannelData(std::vector<std::uint8_t>& data) {
    TBmpLayout layout;
    try {
        layout = ReadBmpLayout(data);
    } catch (const EBitmapError&) {
        return std::nullopt;
    }
    const std::size_t stride = layout.rowStride;
    const std::size_t pixelBytes = (static_cast<std::size_t>(layout.width) *
                                        static_cast<std::size_t>(layout.bitsPerPixel) +
                                    7) /
                                   8;
    const std::size_t dataOffset = layout.dataOffset;
    const std::size_t rows = static_cast<std::size_t>(layout.height);
    if (stride == 0 || dataOffset > data.size()) return std::nullopt;
    const std::size_t rowsInData = std::min(rows, (data.size() - dataOffset) / stride);

    // Stored row of the k-th row from the end of the pass.
    const auto rowAt = [&](std::size_t k) {
        const std::size_t stored = layout.topDown ? rows - 1 - k : k;
        return data.begin() + static_cast<std::ptrdiff_t>(dataOffset + stored * stride);
    };
    const auto inData = [&](std::size_t k) {
        return (layout.topDown ? rows - 1 - k : k) < rowsInData;
    };
    std::size_t cut = 0;
    while (cut < rows && inData(cut) && *rowAt(cut) == 255)
        ++cut;
    while (cut < rows && inData(cut) &&
           std::all_of(rowAt(cut),
                       rowAt(cut) + static_cast<std::ptrdiff_t>(pixelBytes),
                       [](std::uint8_t b) { return b == 0; }))
        ++cut;

    const std::size_t remaining = rows - cut;
    const std::size_t newSize = dataOffset + remaining * stride;
    // Nothing to cut: no row of the pass end, no bytes after the rows.
    if (cut == 0 && newSize >= data.size()) return std::nullopt;
    const std::size_t from = layout.topDown ? dataOffset : dataOffset + cut * stride;
    const std::size_t kept = std::min(remaining * stride, data.size() - std::min(from, data.size()));
    if (from != dataOffset) std::memmove(data.data() + dataOffset, data.data() + from, kept);
    data.resize(dataOffset + kept);
    SetBmpRowCount(data, static_cast<int>(remaining), static_cast<std::uint32_t>(data.size()));
    return static_cast<int>(remaining);
}

// Where one plane of the Source image comes from: rows of an 8-bit channel
// image, `offset` lines lower; none for an absent channel.
struct TPlaneSource {
    const TExtBitmap* channel = nullptr;
    int offset = 0;

    // The channel row that Source row r shows and how many of its bytes the
    // Source row takes; none when the channel has no such row.
    const std::uint8_t* RowFor(int r, int sourceWidth, int& columns) const {
        columns = 0;
        if (channel == nullptr) return nullptr;
        const long long row = static_cast<long long>(r) - offset;
        if (row < 0 || row >= channel->Height()) return nullptr;
        columns = std::min(channel->Width(), sourceWidth);
        return channel->ScanLine(static_cast<int>(row));
    }
};

// Pixels [0, count) from three full planes; four pixels (three words) at a
// time, as byte stores would be three times as many.
void InterleaveRow(const std::uint8_t* __restrict blue,
                   const std::uint8_t* __restrict green,
                   const std::uint8_t* __restrict red,
                   std::uint8_t* __restrict out,
                   int count) {
    int x = 0;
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
        for (int r = first; r < last; ++r) {
            std::uint8_t* out = source.ScanLine(r);
            const std::uint8_t* rows[3];
            int columns[3];
            for (int p = 0; p < 3; ++p)
                rows[p] = planes[p].RowFor(r, width, columns[p]);
            if (columns[0] == width && columns[1] == width && columns[2] == width) {
                InterleaveRow(rows[0], rows[1], rows[2], out, width);
                continue;
            }
            for (int p = 0; p < 3; ++p) {
                std::uint8_t* to = out + p;
                for (int x = 0; x < columns[p]; ++x)
                    to[3 * x] = rows[p][x];
                for (int x = columns[p]; x < width; ++x)
                    to[3 * x] = 0;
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

// The STAT clock may run three hours ahead of the time in the file name
// (fields 4, 5, 6 of the name split strictly at "-").
double StatClockCorrected(const std::string& channelPath, double t) {
    const std::string name = fs::path(channelPath).filename().string();
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const auto dash = name.find('-', start);
        fields.push_back(
            name.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    if (fields.size() < 6) return t;
    const auto h = DecimalField(fields[3]);
    const auto m = DecimalField(fields[4]);
    const auto s = DecimalField(fields[5]);
    if (!h || !m || !s) return t;
    const auto n = EncodeTime(*h, *m, *s, 0);
    if (!n) return t;
    if (std::fabs(t - (std::floor(t) + *n)) > 0.0625) t -= 0.125;
    return t;
}

} // namespace

std::string
ReplaceFirstIgnoreCase(const std::string& text, const std::string& what, const std::string& with) {
    const auto at = Upper(text).find(Upper(what));
    if (at == std::string::npos) return text;
    return text.substr(0, at) + with + text.substr(at + what.size());
}

std::string ChangeFileExt(const std::string& path, const std::string& extension) {
    const auto slash = path.find_last_of("/\\");
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + extension;
    return path.substr(0, dot) + extension;
}

TChannelNames DeriveChannelNames(const std::string& fileName) {
    std::string name65 = ReplaceFirstIgnoreCase(fileName, "_64.bmp", "_65.bmp");
    if (Upper(name65).find("_65.BMP") == std::string::npos) {
        name65 = ReplaceFirstIgnoreCase(fileName, "_66.bmp", "_65.bmp");
        if (Upper(name65).find("_65.BMP") == std::string::npos)
            name65 = ReplaceFirstIgnoreCase(fileName, "_68.bmp", "_65.bmp");
    }
    TChannelNames names;
    names.ch65 = name65;
    names.ch64 = ReplaceFirstIgnoreCase(name65, "_65.bmp", "_64.bmp");
    names.red = ReplaceFirstIgnoreCase(name65, "_65.bmp", "_68.bmp");
    names.thermal = FileExists(names.red);
    if (!names.thermal) names.red = ReplaceFirstIgnoreCase(name65, "_65.bmp", "_66.bmp");
    return names;
}

TChannelStartTime ReadChannelStart(const std::string& channelPath) {
    TChannelStartTime result;
    const std::string statPath = ChangeFileExt(channelPath, ".stat");
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(statPath, ec))) {
        result.problem = "no .stat file";
        return result;
    }
    double t = 0;
    try {
        const auto lines = ReadTextLines(statPath, kLargestStatFile);
        if (lines.empty() || lines[0].size() < 12) {
            result.problem = "its first line is not a time hh:mm:ss.fff";
            return result;
        }
        const std::string& line = lines[0];
        const auto h = DecimalField(line.substr(0, 2));
        const auto m = DecimalField(line.substr(3, 2));
        const auto s = DecimalField(line.substr(6, 2));
        const auto ms = DecimalField(line.substr(9, 3));
        const auto time = h && m && s && ms ? EncodeTime(*h, *m, *s, *ms) : std::nullopt;
        if (!time) {
            result.problem = "its first line \"" + line.substr(0, 12) + "\" is not a time of day";
            return result;
        }
        // A decoder that never had a time writes midnight; 0 is no time.
        if (*time == 0) {
            result.problem = "its first line is 00:00:00.000, which a decoder writes without a time";
            return result;
        }
        t = *time;
    } catch (const std::exception& e) {
        result.problem = e.what();
        return result;
    }
    result.time = StatClockCorrected(channelPath, t);
    return result;
}

double ReadChannelStartTime(const std::string& channelPath) {
    return ReadChannelStart(channelPath).time;
}

void LoadChannelImage(TExtBitmap& image, const std::string& channelPath) {
    auto data = ReadWholeFile(channelPath, kLargestChannelFile);
    if (data.size() <= kTrimThreshold || !TrimChannelData(data)) {
        image.LoadFromMemory(data);
        return;
    }
    // The trimmed bytes must decode before they may replace anything; a
    // failure leaves the file on disk as it was.
    try {
        image.LoadFromMemory(data);
    } catch (const EBitmapError& e) {
        throw EBitmapError(channelPath + ": " + e.what());
    }
    // Keep the untrimmed file safe under ".copy" before anything replaces it.
    const std::string copyPath = ChangeFileExt(channelPath, ".copy");
    std::error_code ec;
    if (!fs::exists(copyPath, ec) && !ec) {
        fs::create_hard_link(channelPath, copyPath, ec);
        if (!ec) {
            try {
                WriteFileAtomically(channelPath, data);
            } catch (const std::exception&) {
                // The original is untouched; drop the extra name again.
                fs::remove(copyPath, ec);
            }
        }
    }
}

std::optional<int> TrimmedChannelHeight(const std::string& channelPath) {
    auto data = ReadWholeFile(channelPath, kLargestChannelFile);
    if (data.size() <= kTrimThreshold) return std::nullopt;
    return TrimChannelData(data);
}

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

TChannelSetResult LoadChannelSet(const std::string& fileName,
                                 TExtBitmap& source,
                                 const TChannelSetRequest& request) {
    TChannelSetResult result;
    const TChannelNames names = DeriveChannelNames(fileName);
    result.thermal = names.thermal;
    const auto note = [&](const std::string& line) {
        if (request.log) request.log->Add(line);
    };

    struct Channel {
        const char* label;
        const std::string* path;
        double start = 0;
        TExtBitmap image;
    };
    Channel channels[3] = {{"64", &names.ch64, 0, {}},
                           {"65", &names.ch65, 0, {}},
                           {names.thermal ? "68" : "66", &names.red, 0, {}}};
    for (auto& channel : channels) {
        const TChannelStartTime start = ReadChannelStart(*channel.path);
        channel.start = start.time;
        if (start.time != 0) continue;
        const std::string stat = ChangeFileExt(*channel.path, ".stat");
        if (start.problem == "no .stat file")
            note(std::string("Channel ") + channel.label + ": no .stat file " + stat +
                 "; the channel is left out");
        else
            note(std::string("Channel ") + channel.label + ": unusable .stat file " + stat +
                 " (" + start.problem + "); the channel is left out");
    }
    const double t64 = channels[0].start, t65 = channels[1].start, tRed = channels[2].start;

    double earliest = 9999.0;
    if (tRed != 0) earliest = tRed;
    if (t64 != 0 && !(earliest < t64)) earliest = t64;
    if (t65 != 0 && !(earliest < t65)) earliest = t65;
    if (earliest == 9999.0)
        throw std::runtime_error("No usable channel: no .stat file of channels 64, 65 and " +
                                 std::string(channels[2].label) + " gives a start time");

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
            const double timeOfDay = earliest - std::floor(earliest);
            result.rotate = timeOfDay > kLatestSouthboundTime;
            result.rule = TDirectionRule::TimeOfDay;
            result.directionNote =
                "Pass direction from the time of day: first line at " + ClockTime(timeOfDay) +
                (result.rotate ? ", after 13:30; picture turned" : ", not after 13:30");
        }
        break;
    }

    // Nearest whole line, a fraction of 0.7 line or more rounding up.
    const auto lineOffset = [earliest](double t) {
        return static_cast<int>(
            std::trunc(static_cast<long double>(t - earliest) * kLinesPerDay + 0.3L));
    };

    int width = 0, height = 0;
    for (auto& channel : channels) {
        if (channel.start == 0) continue;
        try {
            LoadChannelImage(channel.image, *channel.path);
        } catch (const EBitmapError& e) {
            throw EBitmapError(*channel.path + ": " + e.what()); // which file, and why
        }
        if (channel.image.PixelFormat() != TPixelFormat::pf8bit) {
            // A decoder should write 8-bit grey; take any other depth as its grey.
            channel.image.SetPixelFormat(TPixelFormat::pf24bit);
            channel.image.ConvertToGreyscale();
        }
        if (request.fillLostLinesLimit > 0) {
            const TFilledLines lost = FillLostLines(channel.image, request.fillLostLinesLimit);
            char line[200];
            std::snprintf(line,
                          sizeof line,
                          "Channel %s: %d lost line(s) filled in %d gap(s)",
                          channel.label,
                          lost.lines,
                          lost.gaps);
            std::string text = line;
            if (lost.longerGaps > 0) {
                std::snprintf(line,
                              sizeof line,
                              "; %d gap(s) longer than %d lines left as they are",
                              lost.longerGaps,
                              request.fillLostLinesLimit);
                text += line;
            }
            note(text);
        }
        width = std::max(width, channel.image.Width());
        height = std::max(height, channel.image.Height());
    }

    // A channel whose start time puts all its lines below the picture would
    // leave its plane blank without a word.
    int placed = 0;
    for (const auto& channel : channels) {
        if (channel.start == 0 || channel.image.Empty()) continue;
        const int offset = lineOffset(channel.start);
        if (offset < height) {
            ++placed;
            continue;
        }
        char line[200];
        std::snprintf(line,
                      sizeof line,
                      "Channel %s starts %d lines after the first channel, beyond the "
                      "picture's %d lines: its plane stays blank (check the time in its .stat file)",
                      channel.label,
                      offset,
                      height);
        note(line);
    }
    if (placed == 0)
        throw std::runtime_error("No usable channel: no channel file of the pass has a line to show");

    // Every byte is written below, so a Source of the same width keeps its
    // buffer as it is.
    if (source.PixelFormat() == TPixelFormat::pf24bit && source.Width() == width &&
        !source.HasPalette() && source.Palette() == TExtBitmap::GreyRamp())
        source.SetHeight(height);
    else
        source.Reset(width, height, TPixelFormat::pf24bit);
    // As CopyChannelToPlane for each plane of a cleared Source, in one pass.
    TPlaneSource planes[3];
    for (int plane = 0; plane < 3; ++plane) {
        const auto& channel = channels[plane];
        if (channel.start != 0) planes[plane] = {&channel.image, lineOffset(channel.start)};
    }
    AssembleSource(source, planes);
    return result;
}

} // namespace kestrava
