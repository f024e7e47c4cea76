// SPDX-License-Identifier: GPL-3.0-or-later
// Decoder pass folders: dataset.json naming the satellite, MSU-MR/MSU-MR-N.png
// (N = 1..6 for APIDs 64..69) and MSU-MR/product.cbor, a CBOR-encoded JSON map
// with the UTC time (Unix seconds) of every eight-line row of the pictures and
// the element set. Two layouts are in use:
// - 1.x: "images": [{"file", "name", "timestamps": [...], "ifov_y": 8}, ...]
//   and "tle": {"name", "line1", "line2", "norad"} at the top;
// - 2.x: "projection_cfg": {"timestamps": [...], "tle": {...}, ...} and
//   "images": [{"file", "name", ...}].
// The decoder's own projection constants are not used.

#include "imaging/PngCodec.h"
#include "input/ChannelImage.h"
#include "input/PassReaders.h"
#include "orbit/Satellite.h"
#include "platform/FileIO.h"
#include "platform/Format.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

namespace fs = std::filesystem;
using nlohmann::json;

namespace kestrava {

namespace {

// Reads a decoder's pass folder into a TPassFiles. ReadDecoderFolder takes the satellite from
// dataset.json, has ParseDecoderProduct turn the CBOR product into image entries, row times and an
// element set, loads the pictures, and has LineTimesOfRows spread the row times over their lines.
// Both documents are checked for nesting before the recursive parser gets them. Problems that
// leave a usable pass become notes, the others throw EPassInput. The check of the times against
// dataset.json and the element set comes last, since it needs all of them read.
constexpr double kUnixEpochDays = 25569.0; // 1970-01-01 as a day count
constexpr int kLinesPerRow = 8;
// Size limits passed to ReadWholeFile: 64 MiB for the product, 1 MiB for dataset.json.
constexpr std::uintmax_t kLargestProductFile = std::uintmax_t{64} << 20;
constexpr std::uintmax_t kLargestDatasetFile = std::uintmax_t{1} << 20;
// Row times further than this from the pass's median are not of it (s).
constexpr double kRowTimeSpreadSeconds = 86400.0;
// A pass whose times are further than this from its element set's epoch, or
// from the time dataset.json gives, is not that pass (days).
constexpr double kElementEpochSpreadDays = 365.0;
constexpr double kDatasetSpreadDays = 1.0;
// Row times outside these years are no times of a pass (Unix seconds of
// 2000-01-01 and 2100-01-01).
constexpr double kEarliestRowTime = 946684800.0;
constexpr double kLatestRowTime = 4102444800.0;
// Marks a line without a time in the list LineTimesOfRows returns.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Deeper than this a product description does not nest; deeper input would
// only exhaust the stack of the recursive parser.
constexpr int kDeepestNesting = 64;

// Counts the nesting of a document as the parser meets it and stops the
// parse, before it recurses further, when it goes deeper than the limit.
class TNestingCheck : public nlohmann::json_sax<json> {
public:
    // Scalars and keys leave the depth as it is; returning true lets the parse go on.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return Enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return Leave(); }
    bool start_array(std::size_t) override { return Enter(); }
    bool end_array() override { return Leave(); }
    // Stops at malformed input without setting tooDeep, so that the real parse can report the
    // error.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
    bool tooDeep = false;

private:
    bool Enter() {
        // Level 64 still passes and level 65 sets tooDeep. The false returned then ends the parse,
        // so the flag is not overwritten afterwards.
        tooDeep = ++depth_ > kDeepestNesting;
        return !tooDeep;
    }
    bool Leave() {
        --depth_;
        return true;
    }
    int depth_ = 0;
};

// Whether the document nests no deeper than kDeepestNesting (a document
// that does not parse counts as not too deep: its parse says what is wrong).
template <typename Bytes> bool NestsWithinLimit(const Bytes& bytes, json::input_format_t format) {
    TNestingCheck check;
    // The result is ignored, as it is also false for malformed input; tooDeep alone decides. The
    // last argument lets bytes after the document pass.
    json::sax_parse(bytes.begin(), bytes.end(), &check, format, false);
    return !check.tooDeep;
}

// Whether the first CBOR item of the bytes nests arrays, maps and tags no
// deeper than kDeepestNesting and holds its indefinite-length strings as
// definite chunks only, walked without recursion (the parser recurses into
// each, also where no callback could stop it). Damage beyond that is left
// for the parser to name.
bool CborNestsWithinLimit(std::span<const std::uint8_t> bytes) {
    // An open container or string. One of the three fields applies: a count of items, an end by
    // break, or the type its chunks must have.
    struct TFrame {
        std::uint64_t left = 0;  // items still to come in a definite container
        bool untilBreak = false; // an indefinite array or map
        int stringType = -1;     // an indefinite string of this major type
    };
    std::vector<TFrame> stack;
    // Next byte to read. It does not pass bytes.size(), because every step forward is checked
    // first, so bytes.size() - at cannot wrap.
    std::size_t at = 0;
    // Reads the argument of an item: info below 24 is the value itself, 24 to 27 announce 1, 2, 4
    // or 8 bytes, highest first. The bytes 19 01 00 (hexadecimal) have info 25 and give 256.
    // Returns false for a reserved info or when the bytes run out.
    const auto argument = [&](int info, std::uint64_t& value) {
        if (info < 24) {
            value = static_cast<std::uint64_t>(info);
            return true;
        }
        if (info > 27) return false;
        const std::size_t size = std::size_t{1} << (info - 24);
        if (bytes.size() - at < size) return false;
        value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value = value << 8 | bytes[at++];
        return true;
    };
    // An item is complete: it counts in the container around it, which may
    // then be complete in turn.
    const auto itemDone = [&] {
        while (!stack.empty()) {
            TFrame& frame = stack.back();
            // Frames that end by a break stay open however many items they get. A definite frame
            // counts down, and at zero it is itself an item of the frame below, hence the loop.
            if (frame.stringType >= 0 || frame.untilBreak || --frame.left > 0) return;
            stack.pop_back();
        }
    };
    for (;;) {
        // Input that ends early is damaged, not too deep, so it passes here and the parser reports
        // it.
        if (at >= bytes.size()) return true;
        const std::uint8_t initial = bytes[at++];
        // The top three bits are the major type, the low five the info: 0x82 is type 4 with info
        // 2, an array of two items.
        const int major = initial >> 5, info = initial & 31;
        if (!stack.empty() && stack.back().stringType >= 0) {
            if (initial == 0xFF) {
                stack.pop_back();
                itemDone();
            } else {
                // Anything but a definite chunk of its type (a string
                // within the string) is refused before the parser recurses.
                std::uint64_t length = 0;
                if (major != stack.back().stringType || info == 31) return false;
                if (!argument(info, length) || length > bytes.size() - at) return true;
                at += static_cast<std::size_t>(length);
            }
        } else if (initial == 0xFF) {
            // A break with no indefinite array or map open is damage for the parser to name.
            if (stack.empty() || !stack.back().untilBreak) return true;
            stack.pop_back();
            itemDone();
        } else if (info == 31) {
            // Types 2 and 3 are byte and text strings, 4 and 5 arrays and maps; no other type has
            // an indefinite form.
            if (major == 2 || major == 3)
                stack.push_back({0, false, major});
            else if (major == 4 || major == 5)
                stack.push_back({0, true, -1});
            else
                return true;
        } else {
            std::uint64_t value = 0;
            if (!argument(info, value)) return true;
            if (major == 2 || major == 3) {
                if (value > bytes.size() - at) return true;
                at += static_cast<std::size_t>(value);
                itemDone();
            } else if (major == 4 || major == 5 || major == 6) {
                // A map holds two items a pair, so a count above half the range would wrap when
                // doubled.
                if (major == 5 && value > std::numeric_limits<std::uint64_t>::max() / 2)
                    return true;
                // A map of one pair waits for two items, a tag for the one item it marks.
                const std::uint64_t items = major == 6 ? 1 : major == 5 ? 2 * value : value;
                // An empty container is complete at once; pushed with 0 items left, its countdown
                // would wrap.
                if (items == 0)
                    itemDone();
                else
                    stack.push_back({items, false, -1});
            } else {
                // Integers, simple values and floats: argument has already consumed their bytes,
                // such as the four after 0xFA.
                itemDone();
            }
        }
        if (static_cast<int>(stack.size()) > kDeepestNesting) return false;
        // The first item is complete, so the walk ends here, whatever bytes follow.
        if (stack.empty()) return true;
    }
}

// Sorts its own copy, so the caller's order stays. An even count gives the upper of the middle
// two: 1, 2, 3, 4 gives 3. The list must not be empty.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// APID of a decoder channel: its name "1" .. "6" or a file MSU-MR-1..6.png.
int ApidOfImage(const json& image) {
    if (image.contains("name") && image["name"].is_string()) {
        const std::string name = image["name"].get<std::string>();
        // Name "3" gives 63 + 3 = 66. Any other name falls through to the file name.
        if (name.size() == 1 && name[0] >= '1' && name[0] <= '6') return 63 + (name[0] - '0');
    }
    if (image.contains("file") && image["file"].is_string())
        return ChannelApidOfName(image["file"].get<std::string>());
    return 0;
}

// An entry that is no number becomes -1 and is not skipped, so an index remains the row number;
// LineTimesOfRows takes values not above 0 as no time.
std::vector<double> TimesOf(const json& value, const char* where) {
    if (!value.is_array())
        throw EPassInput(std::string("product.cbor: ") + where + " is not a list");
    std::vector<double> times;
    times.reserve(value.size());
    for (const json& t : value)
        times.push_back(t.is_number() ? t.get<double>() : -1.0);
    return times;
}

// Returns nothing, with norad unchanged, when a line is absent or ElementSetProblem objects, so
// the caller can try another place.
std::optional<TPassFiles::TElements> ElementsOf(const json& tle, std::string& norad) {
    if (!tle.is_object() || !tle.contains("line1") || !tle.contains("line2") ||
        !tle["line1"].is_string() || !tle["line2"].is_string())
        return std::nullopt;
    TPassFiles::TElements elements;
    elements.line1 = tle["line1"].get<std::string>();
    elements.line2 = tle["line2"].get<std::string>();
    if (tle.contains("name") && tle["name"].is_string())
        elements.name = tle["name"].get<std::string>();
    if (!ElementSetProblem(elements.line1, elements.line2).empty()) return std::nullopt;
    norad = elements.line1.substr(2, 5);
    std::replace(norad.begin(), norad.end(), ' ', '0');
    return elements;
}

// Satellite names as decoders write them in dataset.json.
struct TSatelliteName {
    const char* squeezed; // upper case without blanks, "-" and "_"
    const char* name;
    const char* norad;
};
// Compared as whole names after squeezing, so an entry's first field must itself be in squeezed
// form.
constexpr TSatelliteName kSatelliteNames[] = {
    {"METEORM2", "METEOR-M 2", "40069"},
    {"METEORM22", "METEOR-M2 2", "44387"},
    {"METEORM23", "METEOR-M2 3", "57166"},
    {"METEORM24", "METEOR-M2 4", "59051"},
};

} // namespace

TDecoderProduct ParseDecoderProduct(std::span<const std::uint8_t> cbor) {
    json product;
    try {
        // Must come before from_cbor, which recurses into the containers as it reads them.
        if (!CborNestsWithinLimit(cbor))
            throw EPassInput("product.cbor is damaged: it nests deeper than " +
                             std::to_string(kDeepestNesting) +
                             " levels, or holds a string within a string");
        product = json::from_cbor(cbor.begin(), cbor.end());
    } catch (const json::exception& e) {
        throw EPassInput(std::string("product.cbor is damaged: ") + e.what());
    }
    if (!product.is_object()) throw EPassInput("product.cbor holds no product description");
    TDecoderProduct result;
    // A type error raised by the library while the fields are read is reported as EPassInput too.
    try {
        if (product.contains("images") && product["images"].is_array())
            for (const json& image : product["images"]) {
                if (!image.is_object()) continue;
                TDecoderProduct::TImage entry;
                entry.apid = ApidOfImage(image);
                // Entries that name none of the known channels are passed over without an error.
                if (entry.apid == 0) continue;
                if (image.contains("file") && image["file"].is_string())
                    entry.file = image["file"].get<std::string>();
                if (image.contains("timestamps"))
                    entry.rowTimes = TimesOf(image["timestamps"], "an image's timestamps");
                result.images.push_back(std::move(entry));
            }
        if (product.contains("projection_cfg") && product["projection_cfg"].is_object()) {
            const json& projection = product["projection_cfg"];
            if (projection.contains("timestamps")) {
                result.rowTimes = TimesOf(projection["timestamps"], "projection_cfg.timestamps");
                // Set when projection_cfg has timestamps; the reader uses it to say where the
                // times came from.
                result.newLayout = true;
            }
            if (projection.contains("tle"))
                result.elements = ElementsOf(projection["tle"], result.noradId);
        }
        // The top-level set is tried also when projection_cfg has one that ElementsOf rejected.
        if (!result.elements && product.contains("tle"))
            result.elements = ElementsOf(product["tle"], result.noradId);
    } catch (const json::exception& e) {
        throw EPassInput(std::string("product.cbor: ") + e.what());
    }
    return result;
}

// Goes over the rows several times: it drops times out of range or order, takes the line period
// from neighbouring good rows, drops rows too early for that period, then writes the line times
// and fills gaps. linePeriodDays must come in with a usable value, which stands when fewer than
// two good rows remain; measured is set only when a period is found.
std::vector<double> LineTimesOfRows(const std::vector<double>& rowTimes,
                                    int lines,
                                    double& linePeriodDays,
                                    bool& measured,
                                    std::vector<std::string>& notes) {
    const std::size_t rows = rowTimes.size();
    std::vector<bool> good(rows, false);
    std::vector<double> valid;
    int implausible = 0;
    // Tells a row without a time (NaN, infinite, zero or negative, such as the -1 of TimesOf) from
    // one with a wrong time; only the latter counts as dropped.
    const auto given = [&](double t) { return std::isfinite(t) && t > 0; };
    const auto plausible = [](double t) { return t >= kEarliestRowTime && t <= kLatestRowTime; };
    for (std::size_t r = 0; r < rows; ++r)
        if (given(rowTimes[r])) {
            if (plausible(rowTimes[r]))
                valid.push_back(rowTimes[r]);
            else
                ++implausible;
        }
    std::vector<double> times(static_cast<std::size_t>(lines), kNaN);
    // Wrong times alone are an error, whereas no times at all still leave a pass, with every line
    // NaN.
    if (valid.empty()) {
        if (implausible > 0)
            throw EPassInput("product.cbor: no row time lies between the years 2000 and 2100");
        notes.push_back("product.cbor gives no row a time: the pass has no line times");
        return times;
    }
    // The median serves as reference because a few stray times hardly move it.
    const double median = Median(valid);
    int dropped = implausible;
    const std::size_t timed = valid.size() + static_cast<std::size_t>(implausible);
    double last = -1;
    for (std::size_t r = 0; r < rows; ++r) {
        const double t = rowTimes[r];
        if (!given(t) || !plausible(t)) continue;
        // Times must rise strictly, so a repeated one is dropped too. last moves with accepted
        // rows only: after T, T + 1.2 and a dropped T + 1.1, the next row is compared with T +
        // 1.2.
        if (std::fabs(t - median) > kRowTimeSpreadSeconds || t <= last) {
            ++dropped;
            continue;
        }
        good[r] = true;
        last = t;
    }
    // A tenth of the timed rows may go, but two are allowed in any case: of 300 rows 30 may be
    // dropped, of 15 rows 2.
    if (dropped > std::max<int>(2, static_cast<int>(timed) / 10))
        throw EPassInput("product.cbor: " + std::to_string(dropped) + " of " +
                         std::to_string(timed) +
                         " row times run backwards or lie more than a day from the others or "
                         "outside the years 2000 to 2100");
    if (dropped > 0)
        notes.push_back("product.cbor: " + std::to_string(dropped) +
                        " row time(s) out of order left out");

    // The line period from neighbouring good rows.
    std::vector<double> periods;
    // a is the good row before b; the inner loop only matters until the first good row is found.
    // Dividing by the row distance allows for gaps: rows 4 and 7 are 24 lines apart.
    for (std::size_t a = 0, b = 1; b < rows; ++b) {
        if (!good[b]) continue;
        while (a < b && !good[a])
            ++a;
        if (a < b && good[a])
            periods.push_back((rowTimes[b] - rowTimes[a]) /
                              (kLinesPerRow * static_cast<double>(b - a)));
        a = b;
    }
    if (!periods.empty()) {
        // One pair of rows with an odd distance does not shift the median as it would a mean.
        const double seconds = Median(periods);
        if (seconds < kShortestLinePeriodSeconds || seconds > kLongestLinePeriodSeconds)
            throw EPassInput(FormatText("product.cbor: its row times give a line period of %.7g s, "
                                        "outside the imager's %.3f to %.3f s",
                                        seconds,
                                        kShortestLinePeriodSeconds,
                                        kLongestLinePeriodSeconds));
        linePeriodDays = seconds / 86400.0;
        measured = true;
    }
    // In seconds, either measured just now or as the caller passed it in.
    const double period = linePeriodDays * 86400.0;

    // A row that starts before the lines of the good row before it have
    // ended cannot be placed: its lines would run backwards in time.
    int early = 0;
    std::optional<std::size_t> before;
    for (std::size_t r = 0; r < rows; ++r) {
        if (!good[r]) continue;
        // Half a line of slack: with a period of 0.15 s the next row must start at least 7.5 *
        // 0.15 = 1.125 s after this one.
        if (before &&
            rowTimes[r] < rowTimes[*before] +
                              (static_cast<double>(r - *before) * kLinesPerRow - 0.5) * period) {
            // before stays where it is, so the next row is measured from the last one kept.
            good[r] = false;
            ++early;
            continue;
        }
        before = r;
    }
    // The limit is applied again to both kinds together, since each may stay under it alone.
    if (dropped + early > std::max<int>(2, static_cast<int>(timed) / 10))
        throw EPassInput("product.cbor: " + std::to_string(dropped + early) + " of " +
                         std::to_string(timed) +
                         " row times run backwards, come too soon after the row before or lie "
                         "more than a day from the others");
    if (early > 0)
        notes.push_back(
            "product.cbor: " + std::to_string(early) +
            " row time(s) sooner after the row before than its eight lines take left out");

    const auto fillRow = [&](std::size_t r, double rowStart) {
        for (int j = 0; j < kLinesPerRow; ++j) {
            const std::size_t line = r * kLinesPerRow + static_cast<std::size_t>(j);
            if (line < times.size())
                times[line] = kUnixEpochDays + (rowStart + j * period) / 86400.0;
        }
    };
    // Gaps are filled between two good rows only; lines before the first and after the last stay
    // NaN.
    std::optional<std::size_t> previous;
    int filledRows = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        if (!good[r]) continue;
        fillRow(r, rowTimes[r]);
        // Missing rows between two good ones whose times are as far apart as
        // their rows are: their lines follow at the line period.
        if (previous && r - *previous > 1) {
            const double expected = static_cast<double>(r - *previous) * kLinesPerRow * period;
            // With rows 4 and 7 good, 24 periods are expected, and rows 5 and 6 are filled if the
            // times differ by 22.5 to 25.5. Otherwise the gap cannot be placed on an even period
            // and stays NaN.
            if (std::fabs(rowTimes[r] - rowTimes[*previous] - expected) <= 1.5 * period)
                for (std::size_t m = *previous + 1; m < r; ++m, ++filledRows)
                    fillRow(m,
                            rowTimes[*previous] +
                                static_cast<double>(m - *previous) * kLinesPerRow * period);
        }
        previous = r;
    }
    if (filledRows > 0)
        notes.push_back(
            "product.cbor: " + std::to_string(filledRows) +
            " row(s) without a time between two timed rows take theirs at the line period");
    return times;
}

// A bad dataset.json costs only the satellite and a check, but a missing or damaged product.cbor,
// an unreadable picture or pictures of different heights end the read.
TPassFiles ReadDecoderFolder(const fs::path& passFolder,
                             const fs::path& given,
                             const TPassReadOptions& options) {
    TPassFiles pass;
    pass.kind = TPassKind::DecoderFolder;
    pass.given = given;
    pass.folder = passFolder;
    const auto note = [&](const std::string& line) { pass.notes.push_back(line); };
    std::error_code ec;

    // The satellite and the pass time from dataset.json.
    std::optional<double> datasetTime;
    const fs::path dataset = passFolder / "dataset.json";
    if (fs::exists(dataset, ec)) {
        try {
            const auto bytes = ReadWholeFile(dataset, kLargestDatasetFile);
            // Checked before json::parse is called, for the same reason as the CBOR product.
            if (!NestsWithinLimit(bytes, json::input_format_t::json))
                throw std::runtime_error("it nests deeper than " + std::to_string(kDeepestNesting) +
                                         " levels");
            const json description = json::parse(bytes.begin(), bytes.end());
            if (description.contains("satellite") && description["satellite"].is_string()) {
                const std::string written = description["satellite"].get<std::string>();
                // Spelling differs between decoders: "METEOR-M2 3" and "Meteor M2-3" both become
                // METEORM23.
                std::string squeezed;
                for (char c : UpperAscii(written))
                    if (c != ' ' && c != '-' && c != '_') squeezed += c;
                for (const auto& s : kSatelliteNames)
                    if (squeezed == s.squeezed) {
                        pass.satellite = s.name;
                        pass.noradId = s.norad;
                    }
                // The name and number stay empty here, so the product's element set can still
                // supply them below.
                if (pass.satellite.empty())
                    note("dataset.json names the satellite \"" + written +
                         "\", not one Kestrava knows");
                else
                    pass.satelliteFrom = dataset.string();
            }
            // Unix seconds, kept for comparison with the first line time at the end.
            if (description.contains("timestamp") && description["timestamp"].is_number())
                datasetTime = description["timestamp"].get<double>();
        } catch (const std::exception& e) {
            note("dataset.json cannot be read (" + std::string(e.what()) +
                 "); the satellite is not known from it");
        }
    }

    const fs::path instrument = passFolder / "MSU-MR";
    const fs::path filled = passFolder / "MSU-MR (Filled)";
    fs::path pictures = instrument;
    if (options.filled) {
        if (fs::is_directory(filled, ec))
            pictures = filled;
        else
            note("No \"MSU-MR (Filled)\" folder: the unfilled pictures are used");
    }
    fs::path productFile = pictures / "product.cbor";
    // The filled folder may lack its own product; the unfilled one's then serves for it.
    if (!fs::exists(productFile, ec)) productFile = instrument / "product.cbor";
    if (!fs::exists(productFile, ec))
        throw EPassInput(passFolder.string() +
                         ": no MSU-MR/product.cbor, so no channel and no line times");
    const TDecoderProduct product =
        ParseDecoderProduct(ReadWholeFile(productFile, kLargestProductFile));

    // Channels: those the product lists, else the MSU-MR-N.png files there are.
    std::vector<TDecoderProduct::TImage> images = product.images;
    // Without listed images the six usual names are tried. A file that is absent is then not worth
    // a note, since nobody said it exists.
    if (images.empty())
        for (int n = 1; n <= 6; ++n)
            images.push_back({63 + n, "MSU-MR-" + std::to_string(n) + ".png", {}});
    std::sort(
        images.begin(), images.end(), [](const auto& a, const auto& b) { return a.apid < b.apid; });
    for (const auto& image : images) {
        // The first entry whose picture was loaded wins over later ones of the same APID.
        if (pass.Has(image.apid)) continue;
        // Any folder in the listed name is cut off, so the picture is looked for in the chosen
        // folder and the filled set is used when asked for.
        std::string name = image.file.empty() ? "MSU-MR-" + std::to_string(image.apid - 63) + ".png"
                                              : fs::path(image.file).filename().string();
        const fs::path file = pictures / name;
        if (!fs::exists(file, ec)) {
            if (!product.images.empty())
                note("Channel " + std::to_string(image.apid) + ": " + file.string() +
                     " is missing");
            continue;
        }
        TChannelPicture channel;
        channel.apid = image.apid;
        channel.file = file;
        try {
            channel.picture = DecodePng(ReadWholeFile(file, kLargestChannelFile));
        } catch (const std::exception& e) {
            throw EPassInput(file.string() + ": " + e.what());
        }
        pass.channels.push_back(std::move(channel));
    }
    if (pass.channels.empty())
        throw EPassInput(pictures.string() + ": no channel picture MSU-MR-1.png .. MSU-MR-6.png");
    // One list of line times serves every channel, so all pictures must have the same number of
    // lines.
    const int lines = pass.channels.front().picture.Height();
    for (const auto& channel : pass.channels)
        if (channel.picture.Height() != lines)
            throw EPassInput(
                FormatText("%s has %d lines, %s has %d: the pictures are not of one pass",
                           pass.channels.front().file.string().c_str(),
                           lines,
                           channel.file.string().c_str(),
                           channel.picture.Height()));

    // Row times: the product's own (2.x), else the first image's that has them.
    std::vector<double> rowTimes = product.rowTimes;
    // APID whose times were taken; 0 when they are the product's own or there are none, which also
    // switches off the comparison below.
    int timesOf = 0;
    if (rowTimes.empty())
        for (const auto& image : product.images)
            if (!image.rowTimes.empty() && pass.Has(image.apid)) {
                rowTimes = image.rowTimes;
                timesOf = image.apid;
                break;
            }
    // The 1.x layout gives each channel its own times: they must agree.
    for (const auto& image : product.images) {
        if (timesOf == 0 || image.apid == timesOf || !pass.Has(image.apid)) continue;
        // Largest difference over the rows to which both channels give a time; more than half a
        // second, or another number of rows, is noted but not refused.
        double worst = 0;
        for (std::size_t r = 0; r < std::min(rowTimes.size(), image.rowTimes.size()); ++r)
            if (rowTimes[r] > 0 && image.rowTimes[r] > 0)
                worst = std::max(worst, std::fabs(rowTimes[r] - image.rowTimes[r]));
        if (worst > 0.5 || (!image.rowTimes.empty() && image.rowTimes.size() != rowTimes.size()))
            note(FormatText("Channel %d: its row times in product.cbor disagree with channel %d's "
                            "(by up to %.1f s, %zu rows against %zu); channel %d's are used",
                            image.apid,
                            timesOf,
                            worst,
                            image.rowTimes.size(),
                            rowTimes.size(),
                            timesOf));
    }
    if (rowTimes.empty()) {
        note("product.cbor gives no row times: the pass has no line times");
    } else {
        // Rounded up, as a last row may be partly filled: 20 lines need 3 rows. With any other
        // count the row numbers could not be matched to picture lines.
        const std::size_t rowsNeeded =
            (static_cast<std::size_t>(lines) + kLinesPerRow - 1) / kLinesPerRow;
        if (rowTimes.size() != rowsNeeded)
            throw EPassInput(FormatText("product.cbor gives %zu row times for pictures of %d lines "
                                        "(%zu rows of eight lines)",
                                        rowTimes.size(),
                                        lines,
                                        rowsNeeded));
        // The period and its flag are passed by reference and change along with the notes.
        pass.lineTimes = LineTimesOfRows(
            rowTimes, lines, pass.linePeriodDays, pass.linePeriodMeasured, pass.notes);
        pass.timesFrom = productFile.string() + (product.newLayout ? " (projection_cfg.timestamps)"
                                                                   : " (images[].timestamps)");
    }

    if (product.elements) {
        pass.elements = product.elements;
        pass.elementsFrom = productFile.string();
        // A satellite recognised in dataset.json takes precedence; the element set's own name and
        // number are used when there is none.
        if (pass.noradId.empty()) {
            pass.noradId = product.noradId;
            pass.satellite = product.elements->name;
            pass.satelliteFrom = productFile.string() + " (its element set)";
        }
    }

    // Times that cannot be this pass's.
    if (const auto first = pass.FirstTime()) {
        if (datasetTime) {
            // Both are brought to a day count first; more than one day between them means that the
            // two files describe different passes.
            const double days = std::fabs(*first - (kUnixEpochDays + *datasetTime / 86400.0));
            if (days > kDatasetSpreadDays)
                throw EPassInput(
                    FormatText("product.cbor: its row times lie %.0f days from the time "
                               "dataset.json gives",
                               days));
        }
        if (pass.elements) {
            TSatellite satellite;
            satellite.ReadElements(pass.elements->line1, pass.elements->line2);
            // Distance from the epoch in either direction: elements for the wrong pass, or wrong
            // times, show up here before anything is computed from them.
            const double days = std::fabs(*first - satellite.EpochDateTime());
            if (days > kElementEpochSpreadDays)
                throw EPassInput(
                    FormatText("product.cbor: its row times lie %.0f days from the epoch "
                               "of its own element set",
                               days));
        }
        // The fraction of the day count is the time of day: 0.25 is 06:00.
        pass.firstLineTimeOfDay = *first - std::floor(*first);
        pass.nameStart = *first;
    }
    return pass;
}

} // namespace kestrava
