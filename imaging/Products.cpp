// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Products.h"

#include "imaging/Histogram.h"
#include "platform/ParallelRows.h"
#include "imaging/SharpenRows.h"
#include "imaging/WidestVectors.h"
#include "platform/DataFiles.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace kestrava {

namespace {

long long RoundHalfEven(long double value) {
    return std::llrint(value);
}

constexpr int kLookupSize = 256;
constexpr int kMinRowsPerThread = 64;

// A colour as the three bytes of a pixel, blue | green << 8 | red << 16.
using TPacked = std::uint32_t;
constexpr TPacked Pack(unsigned blue, unsigned green, unsigned red) {
    return blue | green << 8 | red << 16;
}

// A 256 x 256 table of packed colours, addressed [row from the top][column].
using TColourTable = std::array<TPacked, kLookupSize * kLookupSize>;

// w^0.67 in double precision: rounded to float it is, for every w the table
// takes, what the long double power gives (the products' test compares the
// whole table with it), at a tenth of the cost.
float TintPower(float w) {
    return static_cast<float>(std::pow(static_cast<double>(w), 0.67));
}

TColourTable BuildVegetationTable() {
    TColourTable table{};
    const float tintFloor = TintPower(0.05f);
    for (int j = 0; j < kLookupSize; ++j) {
        for (int k = 0; k < kLookupSize; ++k) {
            const float fj = static_cast<float>(j);
            const float fk = static_cast<float>(k);
            const float ratio = j + k == 0 ? 0.0f : (fj - fk) / (fj + fk);
            float w = 0.0f;
            if (ratio > 0.0f) w = std::min(ratio / 0.6f, 1.0f);
            const float hue = 70.0f * w + 30.0f; // orange (no vegetation) to green
            const float value = fj / 255.0f;
            if (value < 0.5f && w < 0.05f) w = 0.05f; // dark areas keep a faint tint
            if (w > 0.0f && w != 1.0f)                // 1 stays 1; the tint floor repeats
                w = w == 0.05f ? tintFloor : TintPower(w);
            const TRgbFloat rgb = HsvToRgb(hue, 0.75f * w, value);
            auto toByte = [](float component) {
                return static_cast<std::uint8_t>(
                    std::clamp(RoundHalfEven(255.0L * component), 0LL, 255LL));
            };
            table[static_cast<std::size_t>(j) * kLookupSize + k] =
                Pack(toByte(rgb.blue), toByte(rgb.green), toByte(rgb.red));
        }
    }
    return table;
}

// Constant, so made once for the process.
const TColourTable& VegetationTable() {
    static const TColourTable table = BuildVegetationTable();
    return table;
}

// Colour of each thermal count: TempToColour of its temperature between -60
// and +45 degrees; count 255 is black.
std::array<TPacked, 256> BuildThermalTable(const TTemperatureTable& temperatures) {
    std::array<TPacked, 256> table{};
    for (int r = 0; r < 255; ++r) {
        const TRgbByte rgb =
            TempToColour(TableCelsius(temperatures, r), kTempToColourLow, kTempToColourHigh);
        table[static_cast<std::size_t>(r)] = Pack(static_cast<unsigned>(rgb.blue),
                                                  static_cast<unsigned>(rgb.green),
                                                  static_cast<unsigned>(rgb.red));
    }
    return table;
}

// Lookup column of each thermal count for "False-colour": 0 at -60 degrees
// and below, 252 at +39 degrees and above.
std::array<std::uint16_t, 256> BuildTemperatureColumns(const TTemperatureTable& temperatures) {
    std::array<std::uint16_t, 256> columns{};
    for (int r = 0; r < 256; ++r) {
        float shifted = TableCelsius(temperatures, r) + 60.0f;
        shifted = std::clamp(shifted, 0.0f, 99.0f);
        columns[static_cast<std::size_t>(r)] =
            static_cast<std::uint16_t>(RoundHalfEven(255.0L * shifted / 100));
    }
    return columns;
}

// Histogram of a plane derived from a 24-bit image, value(pixel) per pixel,
// over the rows that the contrast operations count, within `area` when given.
template <class Value>
void SamplePlane(const TExtBitmap& image,
                 TmzrHistogram& histogram,
                 Value value,
                 const std::optional<TPixelRect>& area = std::nullopt,
                 const TProductInputs* skipLostRows = nullptr) {
    const int step = HistogramSampleStep(image.Height());
    const int x0 = area ? std::max(0, area->x0) : 0;
    const int x1 = area ? std::min(image.Width(), area->x1) : image.Width();
    const int y1 = area ? std::min(image.Height(), area->y1) : image.Height();
    for (int y = 0; y < y1; y += step) {
        if ((area && y < area->y0) || (skipLostRows && skipLostRows->ThermalRowLost(y))) continue;
        const std::uint8_t* row = image.ScanLine(y);
        for (int x = x0; x < x1; ++x)
            ++histogram.Bins[value(row + 3 * x)];
    }
}

TByteTable IdentityTable() {
    TByteTable table{};
    for (int i = 0; i < 256; ++i)
        table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    return table;
}

// The mapping that Stretch or Equalise of a width x height plane with this
// histogram would apply for a strength: 1 Stretch (gain at most 2.0, only when
// offered), 2, 3, 4 Equalise with low 5, the high limit and clip 1.0, 2.5,
// 4.0; identity for 0 and whenever the operation would leave the plane alone.
TByteTable StrengthTable(
    TmzrHistogram& histogram, int strength, int highLimit, bool stretch, int width, int height) {
    TByteTable table = IdentityTable();
    const bool empty = width <= 0 || height <= 0;
    switch (strength) {
    case 1:
        if (stretch && height >= 2 && width >= 1) BuildStretchTable(histogram, 2.0f, table);
        break;
    case 2:
        if (!empty) BuildEqualisationTable(histogram, table, 1.0f, true, highLimit, 5);
        break;
    case 3:
        if (!empty) BuildEqualisationTable(histogram, table, 2.5f, true, highLimit, 5);
        break;
    case 4:
        if (!empty) BuildEqualisationTable(histogram, table, 4.0f, true, highLimit, 5);
        break;
    default:
        break;
    }
    return table;
}

// The grey plane of "False-colour": saturated green is not cloud brightness.
inline std::uint8_t GreyOf(const std::uint8_t* pixel) {
    return pixel[1] <= 250 ? pixel[1] : 0;
}

// Writes n pixels (blue, green, red bytes) of out as colour(b, g, r, ir), a
// packed colour, from the bytes b, g, r of the same pixel of in and its
// infrared byte ir. Four pixels (twelve bytes, three words) at a time: fewer
// loads and stores than byte by byte. Each group is read before it is
// written, so out may be in.
template <class Colour>
inline void
MapPixels(const std::uint8_t* in, const std::uint8_t* ir, std::uint8_t* out, int n, Colour colour) {
    int i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= n; i += 4) {
            const std::uint8_t* p = in + 3 * i;
            std::uint8_t* q = out + 3 * i;
            std::uint32_t w0, w1, w2; // B0 G0 R0 B1 | G1 R1 B2 G2 | R2 B3 G3 R3
            std::memcpy(&w0, p, 4);
            std::memcpy(&w1, p + 4, 4);
            std::memcpy(&w2, p + 8, 4);
            const TPacked c0 = colour(w0 & 0xFF, (w0 >> 8) & 0xFF, (w0 >> 16) & 0xFF, ir[i]);
            const TPacked c1 = colour(w0 >> 24, w1 & 0xFF, (w1 >> 8) & 0xFF, ir[i + 1]);
            const TPacked c2 = colour((w1 >> 16) & 0xFF, w1 >> 24, w2 & 0xFF, ir[i + 2]);
            const TPacked c3 = colour((w2 >> 8) & 0xFF, (w2 >> 16) & 0xFF, w2 >> 24, ir[i + 3]);
            w0 = (c0 & 0xFFFFFF) | c1 << 24;
            w1 = ((c1 >> 8) & 0xFFFF) | c2 << 16;
            w2 = ((c2 >> 16) & 0xFF) | c3 << 8;
            std::memcpy(q, &w0, 4);
            std::memcpy(q + 4, &w1, 4);
            std::memcpy(q + 8, &w2, 4);
        }
    }
    for (; i < n; ++i) {
        const std::uint8_t* p = in + 3 * i;
        std::uint8_t* q = out + 3 * i;
        const TPacked c = colour(p[0], p[1], p[2], ir[i]);
        q[0] = static_cast<std::uint8_t>(c);
        q[1] = static_cast<std::uint8_t>(c >> 8);
        q[2] = static_cast<std::uint8_t>(c >> 16);
    }
}

// The channel composites that only move bytes within a pixel to the right:
// output byte i is input byte i - 1 where the pattern (of one pixel, repeated)
// says so, otherwise input byte i. Byte by byte over 16 pixels at a time, which
// the compiler vectorises; in and out must not overlap.
using TBytePattern = std::array<std::uint8_t, 48>; // 0xFF: take the left neighbour
constexpr TBytePattern PixelPattern(bool green, bool red) {
    TBytePattern pattern{};
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = (i % 3 == 1 && green) || (i % 3 == 2 && red) ? 0xFF : 0x00;
    return pattern;
}
constexpr TBytePattern kRedFromGreen = PixelPattern(false, true);       // "RGB-122": B, G, G
constexpr TBytePattern kGreenAndRedFromLeft = PixelPattern(true, true); // "RGB-211": B, B, G

KESTRAVA_WIDEST_VECTORS
void TakeLeftNeighbour(const std::uint8_t* __restrict in,
                              std::uint8_t* __restrict out,
                              int n,
                              const TBytePattern& pattern) {
    if (n <= 0) return;
    const std::size_t bytes = 3 * static_cast<std::size_t>(n);
    // Blue stays in every pattern, so the first pixel needs no left byte.
    out[0] = in[0];
    for (std::size_t i = 1; i < 3; ++i)
        out[i] = pattern[i] ? in[i - 1] : in[i];
    std::size_t i = 3;
    for (; i + pattern.size() <= bytes; i += pattern.size()) {
        const std::uint8_t* __restrict from = in + i;
        std::uint8_t* __restrict to = out + i;
        for (std::size_t k = 0; k < pattern.size(); ++k)
            to[k] = static_cast<std::uint8_t>((from[k] & ~pattern[k]) | (from[k - 1] & pattern[k]));
    }
    for (; i < bytes; ++i) {
        const std::size_t k = (i - 3) % pattern.size();
        out[i] = pattern[k] ? in[i - 1] : in[i];
    }
}

const TExtBitmap& InfraredOf(const TProductInputs& inputs) {
    if (inputs.infrared == nullptr || inputs.infrared->PixelFormat() != TPixelFormat::pf8bit)
        throw std::logic_error("ApplyLUT needs the 8-bit Infrared product of the pass");
    return *inputs.infrared;
}

// The pixels a product derives: columns [x0, x1) of rows [y0, y1). Outside
// them a product that reads the red plane is black (no thermal data); any
// other keeps its Remapped value (only where the Infrared product is smaller
// than Remapped, which the pipeline never makes).
struct TCover {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    bool Covers(int y) const { return !Empty() && y >= y0 && y < y1; }
};

TCover CoverOf(int width,
               int height,
               const TExtBitmap* infrared,
               bool readsRed,
               const TProductInputs& inputs) {
    TCover cover{0, width, 0, height};
    if (infrared) {
        cover.x1 = std::min(cover.x1, infrared->Width());
        cover.y1 = std::min(cover.y1, infrared->Height());
    }
    if (readsRed && inputs.thermalData) {
        cover.x0 = std::max(cover.x0, inputs.thermalData->x0);
        cover.x1 = std::min(cover.x1, inputs.thermalData->x1);
        cover.y0 = std::max(cover.y0, inputs.thermalData->y0);
        cover.y1 = std::min(cover.y1, inputs.thermalData->y1);
    }
    return cover;
}

// Whether a product's pixels depend on the red plane.
bool ReadsRed(TProduct product) {
    switch (product) {
    case TProduct::Rgb123:
    case TProduct::Rgb124:
    case TProduct::Infrared:
    case TProduct::Thermal:
    case TProduct::FalseColour:
    case TProduct::DayNight:
        return true;
    default:
        return false;
    }
}

// What a product does to each covered pixel, with the tables it reads, made
// once per call.
struct TRule {
    TProduct product = TProduct::Rgb123;
    bool changes = false;  // false: the pixels stay as they are ("RGB-123")
    bool readsRed = false; // black where the red plane has no data
    const TExtBitmap* infrared = nullptr;
    std::array<std::uint8_t, 256> inversion{};   // "RGB-124"
    std::array<TPacked, 256> thermal{};          // "Thermal"
    std::unique_ptr<TColourTable> byGreenAndRed; // "False-colour"
};

// Calls use(kernel) with the rule's kernel(in, ir, out, n): n covered pixels
// from in (and their infrared bytes ir) to out, which may be in.
template <class Use> void WithKernel(const TRule& rule, Use&& use) {
    switch (rule.product) {
    case TProduct::Rgb122:
        use([](const std::uint8_t* in, const std::uint8_t* ir, std::uint8_t* out, int n) {
            if (in != out) {
                TakeLeftNeighbour(in, out, n, kRedFromGreen);
                return;
            }
            MapPixels(in, ir, out, n, [](unsigned b, unsigned g, unsigned, unsigned) {
                return Pack(b, g, g);
            });
        });
        break;
    case TProduct::Rgb211:
        use([](const std::uint8_t* in, const std::uint8_t* ir, std::uint8_t* out, int n) {
            if (in != out) {
                TakeLeftNeighbour(in, out, n, kGreenAndRedFromLeft);
                return;
            }
            MapPixels(in, ir, out, n, [](unsigned b, unsigned g, unsigned, unsigned) {
                return Pack(b, b, g);
            });
        });
        break;
    case TProduct::Rgb124: {
        const std::uint8_t* const table = rule.inversion.data();
        use([table](const std::uint8_t* in, const std::uint8_t* ir, std::uint8_t* out, int n) {
            const std::uint8_t* const invert = table; // a register, not the closure
            MapPixels(in, ir, out, n, [invert](unsigned b, unsigned g, unsigned r, unsigned) {
                const unsigned t = invert[r];
                return b == 255 || g == 255 || t == 255 ? 0u : Pack(t, g, b);
            });
        });
        break;
    }
    case TProduct::Vegetation: {
        const TPacked* const vegetation = VegetationTable().data();
        use([vegetation](const std::uint8_t* in, const std::uint8_t* ir, std::uint8_t* out, int n) {
            const TPacked* const table = vegetation;
            // Row G, column B: the ratio (G - B) / (G + B).
            MapPixels(in, ir, out, n, [table](unsigned b, unsigned g, unsigned, unsigned) {
                return table[g << 8 | b];
            });
        });
        break;
    }
    case TProduct::Thermal: {
        const TPacked* const thermal = rule.thermal.data();
        use([thermal](const std::uint8_t* in, const std::uint8_t* ir, std::uint8_t* out, int n) {
            const TPacked* const table = thermal;
            MapPixels(in, ir, out, n, [table](unsigned, unsigned, unsigned r, unsigned) {
                return table[r];
            });
        });
        break;
    }
    case TProduct::FalseColour: {
        const TPacked* const byGreenAndRed = rule.byGreenAndRed->data();
        use([byGreenAndRed](
                const std::uint8_t* in, const std::uint8_t* ir, std::uint8_t* out, int n) {
            const TPacked* const entries = byGreenAndRed;
            MapPixels(in, ir, out, n, [entries](unsigned, unsigned g, unsigned r, unsigned) {
                return entries[g << 8 | r];
            });
        });
        break;
    }
    case TProduct::DayNight:
        use([](const std::uint8_t* in, const std::uint8_t* ir, std::uint8_t* out, int n) {
            MapPixels(in, ir, out, n, [](unsigned, unsigned g, unsigned, unsigned infrared) {
                return std::max(g, infrared) * 0x010101u;
            });
        });
        break;
    default: // no kernel: the pixels stay
        break;
    }
}

// Product row y, whole, from Remapped row y into out (which may be that row).
template <class Kernel>
inline void DeriveRow(const Kernel& kernel,
                      const TRule* rule,
                      const TCover& cover,
                      const TExtBitmap& remapped,
                      int y,
                      bool lost, // the thermal line of row y was lost
                      std::uint8_t* out) {
    const std::uint8_t* in = remapped.ScanLine(y);
    const std::size_t rowBytes = remapped.RowBytes();
    if (rule == nullptr) { // refused: the copy of Remapped
        if (out != in) std::memcpy(out, in, rowBytes);
        return;
    }
    if (!cover.Covers(y) || (rule->readsRed && lost)) {
        if (rule->readsRed)
            std::memset(out, 0, rowBytes);
        else if (out != in)
            std::memcpy(out, in, rowBytes);
        return;
    }
    const std::size_t left = 3 * static_cast<std::size_t>(cover.x0);
    const std::size_t right = 3 * static_cast<std::size_t>(cover.x1);
    if (rule->readsRed) {
        std::memset(out, 0, left);
        std::memset(out + right, 0, rowBytes - right);
    } else if (out != in) {
        std::memcpy(out, in, left);
        std::memcpy(out + right, in + right, rowBytes - right);
    }
    if (!rule->changes) {
        if (out != in) std::memcpy(out + left, in + left, right - left);
        return;
    }
    kernel(in + left, rule->infrared->ScanLine(y) + cover.x0, out + left, cover.x1 - cover.x0);
}

// Sharpening made while the rows are written: the box sums of each derived
// row are made at once, and a row is sharpened in place when the sums of the
// row below exist. Rows [first, last) of the product are written; the rows
// just outside are derived into a spare row for their sums only.
template <TSharpenKernel Kernel, class Derive>
void WriteSharpenedRows(TExtBitmap& image, int first, int last, Derive derive) {
    const int height = image.Height();
    const std::size_t rowBytes = image.RowBytes();
    std::vector<std::uint8_t> spare(rowBytes);
    std::vector<std::int16_t> ring(3 * rowBytes);
    auto sums = [&](int y) { return ring.data() + static_cast<std::size_t>(y % 3) * rowBytes; };
    auto sharpen = [&](int y) {
        SharpenRow24(Kernel, image.ScanLine(y), sums(y - 1), sums(y), sums(y + 1), rowBytes);
    };
    if (first >= 1) {
        derive(first - 1, spare.data());
        BoxRowSums24(spare.data(), sums(first - 1), rowBytes);
    }
    for (int y = first; y < last; ++y) {
        derive(y, image.ScanLine(y));
        BoxRowSums24(image.ScanLine(y), sums(y), rowBytes);
        if (y - 1 >= first && y - 1 >= 1) sharpen(y - 1);
    }
    if (last < height) {
        derive(last, spare.data());
        BoxRowSums24(spare.data(), sums(last), rowBytes);
    }
    if (last - 1 >= first && last - 1 >= 1 && last - 1 <= height - 2) sharpen(last - 1);
}

// Sizes image as remapped for writing every byte: a buffer of the same width
// and format is kept as it is (no clearing); anything else is made anew
// (neither cleared nor a copy: every byte is written next), or a copy where a
// new picture would not have remapped's palette.
void PrepareLike(TExtBitmap& image, const TExtBitmap& like) {
    const auto sameKind = [&] {
        return image.PixelFormat() == like.PixelFormat() && image.HasPalette() == like.HasPalette() &&
               image.Palette() == like.Palette();
    };
    if (sameKind() && image.Width() == like.Width()) {
        image.SetHeight(like.Height());
        return;
    }
    image.ResetForOverwrite(like.Width(), like.Height(), like.PixelFormat());
    if (!sameKind()) image = like;
}

std::string LowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsRegularFile(const std::filesystem::path& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

} // namespace

std::array<std::uint8_t, 256> InfraredInversionTable() {
    // Counts from 160 on (about +27 degrees and warmer) give 0, as 160 does,
    // rather than the short tail of the formula limited to 0..255.
    std::array<std::uint8_t, 256> table{};
    for (int r = 0; r < 160; ++r)
        table[static_cast<std::size_t>(r)] =
            static_cast<std::uint8_t>(RoundHalfEven((160 - r) * 234.0L / 160 + 20));
    return table;
}

TExtBitmap MakeGreyPlane(const TExtBitmap& image) {
    TExtBitmap plane(image.Width(), image.Height(), TPixelFormat::pf8bit);
    if (image.PixelFormat() != TPixelFormat::pf24bit) return plane;
    const int width = image.Width();
    ParallelRows(image.Height(), [&](int first, int last) {
        const int columns = width; // a register: byte stores may alias the closure
        for (int y = first; y < last; ++y) {
            const std::uint8_t* in = image.ScanLine(y);
            std::uint8_t* out = plane.ScanLine(y);
            for (int x = 0; x < columns; ++x)
                out[x] = GreyOf(in + 3 * x);
        }
    });
    return plane;
}

bool MakeInfraredProduct(TExtBitmap& image, const TProductInputs& inputs) {
    // Read from the Remapped image itself when it is given, so the image's
    // buffer is reused and needs no copy of Remapped first.
    const TExtBitmap* source = inputs.remapped;
    TExtBitmap moved;
    if (source == nullptr || source == &image || source->PixelFormat() != TPixelFormat::pf24bit) {
        if (image.PixelFormat() != TPixelFormat::pf24bit)
            throw EInvalidGraphicOperation("Error: Infrared product needs a 24-bit image.");
        moved = std::move(image);
        source = &moved;
    }
    const int width = source->Width();
    const int height = source->Height();

    // The plane is 255 - R (cold is bright); its equalisation and the
    // negative fold into one table indexed by R.
    TmzrHistogram histogram(256);
    SamplePlane(
        *source,
        histogram,
        [](const std::uint8_t* p) { return 255 - p[2]; },
        inputs.thermalData,
        &inputs);
    const TByteTable equalised =
        StrengthTable(histogram, inputs.histoStrengthIR, 250, false, width, height);
    TByteTable byRed{};
    for (int r = 0; r < 256; ++r) {
        const std::uint8_t value = equalised[static_cast<std::size_t>(255 - r)];
        byRed[static_cast<std::size_t>(r)] =
            inputs.negative ? static_cast<std::uint8_t>(255 - value) : value;
    }

    // Every byte is written below, so a grey image of the same width keeps its
    // buffer as it is.
    if (image.PixelFormat() == TPixelFormat::pf8bit && image.Width() == width &&
        image.HasPalette() && image.Palette() == TExtBitmap::GreyRamp())
        image.SetHeight(height);
    else
        image.ResetForOverwrite(width, height, TPixelFormat::pf8bit);
    // Columns and rows with thermal data; 0 (no data) elsewhere.
    TPixelRect data{0, 0, width, height};
    if (inputs.thermalData) {
        data.x0 = std::clamp(inputs.thermalData->x0, 0, width);
        data.x1 = std::clamp(inputs.thermalData->x1, data.x0, width);
        data.y0 = std::clamp(inputs.thermalData->y0, 0, height);
        data.y1 = std::clamp(inputs.thermalData->y1, data.y0, height);
    }
    ParallelRows(height, [&](int first, int last) {
        const int x0 = data.x0, x1 = data.x1; // registers: byte stores may alias the closure
        const std::uint8_t* const table = byRed.data();
        for (int y = first; y < last; ++y) {
            const std::uint8_t* in = source->ScanLine(y);
            std::uint8_t* out = image.ScanLine(y);
            if (y < data.y0 || y >= data.y1 || inputs.ThermalRowLost(y)) {
                std::memset(out, 0, static_cast<std::size_t>(width));
                continue;
            }
            std::memset(out, 0, static_cast<std::size_t>(x0));
            for (int x = x0; x < x1; ++x)
                out[x] = table[in[3 * x + 2]];
            std::memset(out + x1, 0, static_cast<std::size_t>(width - x1));
        }
    });
    image.SetGreyPalette();
    return true;
}

std::filesystem::path LookupFileFor(TProduct product, const TProductInputs& inputs) {
    // The lookup images are only ever taken from where they are listed (the
    // program folder, then the installed data folder), never from the current
    // folder: a chosen table is a full path, and a bare name means one of them.
    if (product != TProduct::DayNight && inputs.colourTable.is_absolute() &&
        IsRegularFile(inputs.colourTable))
        return inputs.colourTable;
    const std::filesystem::path name = product == TProduct::DayNight
                                           ? std::filesystem::path(kDayNightLookupName)
                                           : inputs.colourTable.filename();
    return FindDataFile(inputs.programFolder, name);
}

namespace {

// The rule of the product for a 24-bit image with the pixels of `pixels`,
// after the log line and the checks of ApplyLUT; none when the product is
// refused (the reason logged).
std::optional<TRule>
PrepareRule(const TExtBitmap& pixels, TProduct product, const TProductInputs& inputs) {
    if (pixels.PixelFormat() != TPixelFormat::pf24bit) {
        inputs.log.Add("Apply LUT: Bitmap is not 24-bit format");
        return std::nullopt;
    }
    const int id = static_cast<int>(product);
    if (id < 0 || id >= kProductKinds) {
        inputs.log.Add("Apply LUT: no such product (" + std::to_string(id) + ")");
        return std::nullopt;
    }
    TRule rule;
    rule.product = product;
    if (rule.product == TProduct::Source) return std::nullopt;

    const std::filesystem::path file = LookupFileFor(rule.product, inputs);
    if (!IsRegularFile(file)) {
        inputs.log.Add("Apply LUT: Could not find palette file: " + file.string());
        return std::nullopt;
    }
    TExtBitmap lookup;
    lookup.LoadFromFile(file); // an undecodable file is the caller's exception
    if (lookup.Width() != kLookupSize || lookup.Height() != kLookupSize) {
        inputs.log.Add("Apply LUT: Palette in wrong format (256 x 256): " + file.string());
        return std::nullopt;
    }
    lookup.SetPixelFormat(TPixelFormat::pf24bit);

    switch (rule.product) {
    case TProduct::Rgb122:
    case TProduct::Rgb211:
    case TProduct::Vegetation:
    case TProduct::DayNight:
        rule.changes = true;
        break;
    case TProduct::Rgb124:
        rule.inversion = InfraredInversionTable();
        rule.changes = true;
        break;
    case TProduct::Thermal:
        rule.thermal = BuildThermalTable(inputs.temperatureTable);
        rule.changes = true;
        break;
    case TProduct::FalseColour: {
        // Level: the grey plane, equalised by its strength; column: the
        // temperature. Both depend on one byte each, so the whole product is
        // one table indexed by (G, R).
        TmzrHistogram histogram(256);
        SamplePlane(pixels, histogram, GreyOf);
        const TByteTable strength = StrengthTable(
            histogram, inputs.histoStrengthFC, 255, true, pixels.Width(), pixels.Height());
        const auto columns = BuildTemperatureColumns(inputs.temperatureTable);
        rule.byGreenAndRed = std::make_unique<TColourTable>();
        for (int g = 0; g < 256; ++g) {
            const int greenValue = g <= 250 ? g : 0;
            const int level = strength[static_cast<std::size_t>(greenValue)];
            // Level v is image row 255 - v of the lookup picture.
            const std::uint8_t* lookupRow = lookup.ScanLine(kLookupSize - 1 - level);
            for (int r = 0; r < 256; ++r) {
                const std::uint8_t* entry = lookupRow + 3 * columns[static_cast<std::size_t>(r)];
                (*rule.byGreenAndRed)[static_cast<std::size_t>(g) * 256 + r] =
                    Pack(entry[0], entry[1], entry[2]);
            }
        }
        rule.changes = true;
        break;
    }
    default: // "Remapped", "RGB-123", "Infrared": the pixels stay as they are
        break;
    }
    if (rule.changes) rule.infrared = &InfraredOf(inputs);
    rule.readsRed = ReadsRed(rule.product);
    return rule;
}

// Every row of the product into image, sharpened as asked.
void WriteProduct(TExtBitmap& image,
                  const TExtBitmap& remapped,
                  const TRule* rule,
                  const TProductInputs& inputs,
                  TSharpening sharpening) {
    PrepareLike(image, remapped);
    const int height = remapped.Height();
    const TCover cover =
        rule ? CoverOf(remapped.Width(), height, rule->infrared, rule->readsRed, inputs) : TCover{};
    std::optional<TSharpenKernel> kernel;
    if (sharpening == TSharpening::Sharpen) kernel = TSharpenKernel::Sharpen;
    if (sharpening == TSharpening::SharpenMore) kernel = TSharpenKernel::SharpenMore;
    if (kernel && (height < SharpenMinimumHeight(*kernel) || remapped.Width() < 3))
        kernel.reset(); // too small to change

    auto write = [&](const auto& pixelKernel) {
        auto derive = [&](int y, std::uint8_t* out) {
            DeriveRow(pixelKernel, rule, cover, remapped, y, inputs.ThermalRowLost(y), out);
        };
        ParallelRows(
            height,
            [&](int first, int last) {
                if (kernel == TSharpenKernel::Sharpen)
                    WriteSharpenedRows<TSharpenKernel::Sharpen>(image, first, last, derive);
                else if (kernel == TSharpenKernel::SharpenMore)
                    WriteSharpenedRows<TSharpenKernel::SharpenMore>(image, first, last, derive);
                else
                    for (int y = first; y < last; ++y)
                        derive(y, image.ScanLine(y));
            },
            kMinRowsPerThread);
    };
    bool written = false;
    if (rule && rule->changes && !cover.Empty())
        WithKernel(*rule, [&](const auto& pixelKernel) {
            write(pixelKernel);
            written = true;
        });
    if (!written) write([](const std::uint8_t*, const std::uint8_t*, std::uint8_t*, int) {});
}

} // namespace

bool ApplyLUT(TExtBitmap& image, TProduct product, const TProductInputs& inputs) {
    const std::optional<TRule> rule = PrepareRule(image, product, inputs);
    if (!rule) return false;
    const TCover cover =
        CoverOf(image.Width(), image.Height(), rule->infrared, rule->readsRed, inputs);
    // No data, black, where a product that reads the red plane has none.
    if (rule->readsRed) {
        const std::size_t rowBytes = image.RowBytes();
        for (int y = 0; y < image.Height(); ++y) {
            std::uint8_t* row = image.ScanLine(y);
            if (!cover.Covers(y) || inputs.ThermalRowLost(y)) {
                std::memset(row, 0, rowBytes);
                continue;
            }
            std::memset(row, 0, 3 * static_cast<std::size_t>(cover.x0));
            std::memset(row + 3 * static_cast<std::size_t>(cover.x1),
                        0,
                        rowBytes - 3 * static_cast<std::size_t>(cover.x1));
        }
    }
    if (!rule->changes || cover.Empty()) return true;
    WithKernel(*rule, [&](const auto& kernel) {
        ParallelRows(cover.y1 - cover.y0, [&](int first, int last) {
            for (int y = cover.y0 + first; y < cover.y0 + last; ++y) {
                if (rule->readsRed && inputs.ThermalRowLost(y)) continue;
                std::uint8_t* pixels = image.ScanLine(y) + 3 * static_cast<std::size_t>(cover.x0);
                kernel(pixels, rule->infrared->ScanLine(y) + cover.x0, pixels, cover.x1 - cover.x0);
            }
        });
    });
    return true;
}

bool MakeProduct(TExtBitmap& image,
                 TProduct product,
                 const TProductInputs& inputs,
                 TSharpening sharpening) {
    const TExtBitmap* remapped = inputs.remapped;
    if (remapped == nullptr || remapped == &image || inputs.infrared == &image ||
        remapped->PixelFormat() != TPixelFormat::pf24bit) {
        // The steps one by one, on a copy (the image is one of the inputs).
        if (remapped != nullptr && remapped != &image) image = *remapped;
        const bool made = ApplyLUT(image, product, inputs);
        if (sharpening == TSharpening::Sharpen) image.Sharpen();
        if (sharpening == TSharpening::SharpenMore) image.SharpenMore();
        return made;
    }
    std::optional<TRule> rule;
    try {
        rule = PrepareRule(*remapped, product, inputs);
    } catch (...) {
        image = *remapped; // as the copy that the failed derivation started from
        throw;
    }
    WriteProduct(image, *remapped, rule ? &*rule : nullptr, inputs, sharpening);
    return rule.has_value();
}

std::vector<std::filesystem::path> FindLookupTables(const std::filesystem::path& programFolder,
                                                    MessageSink& messages) {
    // Beside the program first, then in the installed data folder; a name
    // found in both is the one beside the program.
    std::vector<std::filesystem::path> candidates;
    std::vector<std::string> names;
    for (const std::filesystem::path& folder : DataFolders(programFolder)) {
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const std::string name = LowerCase(it->path().filename().string());
            if (name.size() >= 9 && name.starts_with("clut_") && name.ends_with(".bmp") &&
                std::find(names.begin(), names.end(), name) == names.end() &&
                IsRegularFile(it->path())) {
                candidates.push_back(it->path());
                names.push_back(name);
            }
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return a.filename().string() < b.filename().string();
    });
    std::vector<std::filesystem::path> valid;
    for (const auto& path : candidates) {
        try {
            TExtBitmap lookup;
            lookup.LoadFromFile(path);
            if (lookup.Width() == kLookupSize && lookup.Height() == kLookupSize &&
                lookup.PixelFormat() == TPixelFormat::pf24bit)
                valid.push_back(path);
        } catch (const std::exception&) {
            // not a lookup image; skipped
        }
    }
    if (valid.empty()) messages.ShowMessage(kNoLookupTablesCaption, kNoLookupTablesText);
    return valid;
}

std::filesystem::path DefaultColourTable(const std::filesystem::path& current,
                                         const std::vector<std::filesystem::path>& tables) {
    if (!current.empty() || tables.empty()) return current;
    return tables.front();
}

} // namespace kestrava
