// SPDX-License-Identifier: GPL-3.0-or-later
#include "orbit/Satellite.h"

#include "orbit/SgpTime.h"
#include "orbit/Wgs72.h"
#include "platform/FileIO.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace kestrava {

namespace fs = std::filesystem;
namespace col = element_columns;

namespace {

// Element lines give the mean motion in revolutions a day, the model wants radians a minute: with
// 1440 minutes a day, 15 revolutions a day become about 0.0654 rad/min.
constexpr double kRevPerDayToRadPerMin = TwoPi / MinutesPerDay;

// Drops blanks and folds case, so that "noaa18" and "NOAA 18" compare equal; tabs stay.
std::string WithoutBlanks(std::string_view text) {
    std::string result;
    for (char c : text)
        if (c != ' ') result.push_back(c);
    return UpperAscii(std::move(result));
}

// Field positions count from 1 as in the element format, string positions from 0. A field that
// begins past the end gives an empty string, one that runs over the end is cut short.
std::string Column(std::string_view line, TElementField field) {
    const auto first = static_cast<std::size_t>(field.start - 1);
    if (first >= line.size()) return {};
    return std::string(line.substr(first, static_cast<std::size_t>(field.length)));
}

double Real(std::string_view line, TElementField field) {
    return FieldReal(line, field.start, field.length);
}

int Integer(std::string_view line, TElementField field) {
    return FieldInteger(line, field.start, field.length);
}

// A mantissa with implied leading decimal point times a power of ten.
double ImpliedPointValue(std::string_view line, TElementField mantissa, TElementField exponent) {
    // The factor 1e-5 puts the decimal point before a five-digit mantissa: 12345 with exponent -3
    // is 0.12345e-3, or 1.2345e-4.
    return Real(line, mantissa) * 1e-5 * std::pow(10.0, Integer(line, exponent));
}

// The branches give one to four bytes by the size of the code point; the first byte carries the
// length mark and the high bits, the others six bits apiece. U+00E9 gives C3 A9: 0xE9 >> 6 is 3,
// and the low six bits are 0x29.
void AppendUtf8(std::string& out, unsigned codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// Expects the bytes after the byte order mark. A single odd byte at the end is dropped, because
// the loop needs both bytes of a unit.
std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size() / 2);
    auto unit = [&](std::size_t i) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        unsigned codePoint = static_cast<unsigned>(unit(i));
        // A high surrogate is joined with the unit after it; the test of i + 3 makes sure that
        // both bytes of that unit exist.
        if (codePoint >= 0xD800 && codePoint < 0xDC00 && i + 3 < bytes.size()) {
            const unsigned low = static_cast<unsigned>(unit(i + 2));
            if (low >= 0xDC00 && low < 0xE000) {
                // The two surrogates carry ten bits each above 0x10000: D83D DE00 gives 0x10000 +
                // (0x3D << 10) + 0x200 = 0x1F600.
                codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
                // Passes over the low surrogate; the loop's own step of 2 then leads to the next
                // character.
                i += 2;
            }
        }
        AppendUtf8(out, codePoint);
    }
    return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return UpperAscii(std::string(text.substr(0, prefix.size()))) ==
           UpperAscii(std::string(prefix));
}

// Regular files of folder whose extension is ext (any case), by name.
std::vector<fs::path> FilesWithExtension(const fs::path& folder, std::string_view ext) {
    std::vector<fs::path> files;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // A folder that is missing or cannot be opened counts as one without files, not as an error.
    if (error) return files;
    const std::string wanted = UpperAscii(std::string(ext));
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        std::error_code statError;
        // An entry whose status cannot be read is skipped and the scan goes on; the separate error
        // code keeps this failure out of the loop's own test.
        if (!it->is_regular_file(statError)) continue;
        if (UpperAscii(it->path().extension().string()) == wanted) files.push_back(it->path());
    }
    // Directory order is unspecified, and the load order matters: of two sets with the same epoch
    // the first one loaded stays. Names that differ in case alone are ordered by their exact
    // spelling, so the result is the same on every run.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        const std::string ua = UpperAscii(a.filename().string());
        const std::string ub = UpperAscii(b.filename().string());
        return ua != ub ? ua < ub : a.filename() < b.filename();
    });
    return files;
}

// The whole text must be one number. On failure value is left untouched, so callers use it only
// after true.
bool ParseNumber(const std::string& text, double& value) {
    if (text.empty() || !FieldIsReal(text, 1, static_cast<int>(text.size()))) return false;
    if (text.find(' ') != std::string::npos) return false;
    value = FieldReal(text, 1, static_cast<int>(text.size()));
    return true;
}

// "yyyy/mm/dd" optionally followed by " hh:nn" or " hh:nn:ss".
bool ParseLaunchDate(std::string text, double& dayCount) {
    // Fields of the notes file are split at blanks, so '@' can stand between date and time to keep
    // them one field: "2005/05/20@10:22".
    std::replace(text.begin(), text.end(), '@', ' ');
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char tail = 0;
    // The trailing %c tells a bare date (3 items read) from a date with something behind it (4
    // items), which must then be a blank and a time.
    const int date = std::sscanf(text.c_str(), "%d/%d/%d%c", &year, &month, &day, &tail);
    if (date < 3) return false;
    if (date == 4) {
        if (tail != ' ') return false;
        const auto space = text.find(' ');
        const int time = std::sscanf(text.c_str() + space + 1, "%d:%d:%d", &hour, &minute, &second);
        // Two items are hours and minutes; the seconds may be missing and then stay 0.
        if (time < 2) return false;
    }
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    dayCount = EncodeDateTime(year, month, day, hour, minute, second, 0);
    return true;
}

} // namespace

// --- TSatellite --------------------------------------------------------------

void TSatellite::ReadElements(const std::string& line1, const std::string& line2) {
    // Does no checking of its own: AddElementSet runs ElementSetProblem first. Upper case here
    // also makes NoradId fit the upper-cased look-up in IndexOfNorad.
    Line1 = UpperAscii(line1);
    Line2 = UpperAscii(line2);
    NoradId = Column(Line1, col::kCatalogue);
    EpochYyddd = Real(Line1, col::kEpoch);
    EpochJulian = JulianDateOfEpoch(EpochYyddd);
    // Every further derivative by time brings one more division by the minutes of a day: squared
    // here for revolutions per day squared, cubed for the second derivative below.
    MeanMotionDot = Real(Line1, col::kMeanMotionDot) * TwoPi / (MinutesPerDay * MinutesPerDay);
    MeanMotionDdot =
        ImpliedPointValue(Line1, col::kMeanMotionDdotMantissa, col::kMeanMotionDdotExponent) *
        TwoPi / (MinutesPerDay * MinutesPerDay * MinutesPerDay);
    BStar = ImpliedPointValue(Line1, col::kBStarMantissa, col::kBStarExponent);
    ElementSetNumber = ThreeDigitText(Integer(Line1, col::kElementSetNumber));

    Inclination = Radians(Real(Line2, col::kInclination));
    AscendingNode = Radians(Real(Line2, col::kAscendingNode));
    // The field holds seven digits with the decimal point implied before them: 0006703 is
    // 0.0006703.
    Eccentricity = Real(Line2, col::kEccentricity) * 1e-7;
    // SGP4 has the eccentricity in a denominator (its drag term C3), so an exactly circular orbit
    // gets a tiny value instead of zero.
    if (Eccentricity == 0) Eccentricity = 1e-10;
    ArgumentOfPerigee = Radians(Real(Line2, col::kArgumentOfPerigee));
    MeanAnomaly = Radians(Real(Line2, col::kMeanAnomaly));
    MeanMotion = Real(Line2, col::kMeanMotion) * kRevPerDayToRadPerMin;
    RevolutionNumber = Integer(Line2, col::kRevolutionNumber);

    // Period of the recovered mean motion decides the model.
    const double a1 = Power(kXKE / MeanMotion, kTOTHRD);
    const double cosi = std::cos(Inclination);
    // The oblateness correction without its division by the squared semi-major axis; delta1 and
    // delta0 both use it, each with its own axis. Seven digits keep the eccentricity at 0.9999999
    // or less, so the denominator cannot become zero.
    const double t =
        kOnePointFiveCK2 * (3 * cosi * cosi - 1) / Power(1 - Eccentricity * Eccentricity, 1.5);
    const double delta1 = t / (a1 * a1);
    // First a semi-major axis straight from the printed mean motion, then this series corrects it;
    // delta0 repeats the correction with the better axis.
    const double a0 = a1 * (1 - delta1 * (1.0 / 3.0 + delta1 * (1 + 134.0 / 81.0 * delta1)));
    const double delta0 = t / (a0 * a0);
    // Element sets carry Kozai's mean motion, the model works with Brouwer's. The period must be
    // taken from the recovered value, or an orbit close to the limit could get the wrong model.
    const double n0 = MeanMotion / (1 + delta0);
    // A period exactly at the limit counts as deep space.
    DeepSpace = TwoPi / n0 >= kDeepSpacePeriodMin ? 1 : 0;
    // Quantities the propagator derived from earlier elements no longer hold, so the next
    // propagation has to work them out afresh.
    NeedsInit = 1;
}

double TSatellite::EpochDateTime() const {
    // 0 for no epoch, and for a field that is no yyddd.dddddddd at all.
    if (EpochYyddd == 0 || !(EpochYyddd > 0 && EpochYyddd < 100000)) return 0;
    // Year and day of year from the integer part: dividing the real by 1000
    // and scaling back loses the day for about half of all whole-day epochs.
    const double whole = std::trunc(EpochYyddd);
    const double year = std::trunc(whole / 1000);
    const double dayOfYear = whole - year * 1000;
    const int fullYear = static_cast<int>(FullYearOfEpochYear(year));
    // Day 1 is 1 January itself, hence the -1. An epoch of 24032.5 splits into year 24, day 32 and
    // fraction 0.5, which is 1 February at noon.
    return EncodeDate(fullYear, 1, 1) - 1 + dayOfYear + (EpochYyddd - whole);
}

// Returns the first problem found, or an empty string for a usable set. The order matters: the
// length tests come first because the later ones index the lines and read fixed columns.
std::string ElementSetProblem(std::string_view line1, std::string_view line2) {
    // 68 characters reach up to the checksum column, so a line without its checksum still passes.
    if (line1.size() < kMinElementLineLength) return "line 1 is shorter than 68 characters";
    if (line2.size() < kMinElementLineLength) return "line 2 is shorter than 68 characters";
    if (line1[0] != '1') return "line 1 does not begin with 1";
    if (line2[0] != '2') return "line 2 does not begin with 2";
    const std::string number1 = Column(line1, col::kCatalogue);
    // Compared as text, so the same number padded differently on the two lines counts as
    // different.
    if (number1 != Column(line2, col::kCatalogue))
        return "the catalogue numbers of lines 1 and 2 differ";
    if (TrimBlanks(number1).empty()) return "the catalogue number is blank";
    struct TCheck {
        int lineNumber;
        TElementField field;
        const char* name;
    };
    const TCheck checks[] = {{1, col::kEpoch, "epoch"},
                             {1, col::kMeanMotionDot, "first derivative of mean motion"},
                             {1, col::kMeanMotionDdotMantissa, "second derivative of mean motion"},
                             {1, col::kBStarMantissa, "drag term B*"},
                             {2, col::kInclination, "inclination"},
                             {2, col::kAscendingNode, "right ascension of the node"},
                             {2, col::kEccentricity, "eccentricity"},
                             {2, col::kArgumentOfPerigee, "argument of perigee"},
                             {2, col::kMeanAnomaly, "mean anomaly"},
                             {2, col::kMeanMotion, "mean motion"}};
    for (const TCheck& check : checks) {
        const std::string_view line = check.lineNumber == 1 ? line1 : line2;
        if (!FieldIsReal(line, check.field.start, check.field.length))
            return "line " + std::to_string(check.lineNumber) + ": the " + check.name +
                   " field (columns " + std::to_string(check.field.start) + "-" +
                   std::to_string(check.field.start + check.field.length - 1) + ") is not a number";
    }
    // A point or sign could pass as part of a number, but ReadElements scales the field by 1e-7 as
    // bare digits: "0.00670" would come out near zero. Blanks are let through.
    for (char c : Column(line2, col::kEccentricity))
        if (c != ' ' && (c < '0' || c > '9'))
            return "line 2: the eccentricity field (columns 27-33) is not seven digits";
    // ReadElements divides by the mean motion, so zero must not get that far; the negated test
    // also refuses a value that is not a number.
    if (!(Real(line2, col::kMeanMotion) > 0)) return "line 2: the mean motion is not positive";
    // The epoch: two digits of year and a day of the year from 1 to 366.
    const std::string epoch = TrimBlanks(Column(line1, col::kEpoch));
    const double epochValue = Real(line1, col::kEpoch);
    // Takes away the year's thousands: 24032.5 - 24000 leaves day 32.5.
    const double dayOfYear = epochValue - 1000 * std::floor(epochValue / 1000);
    // The point must follow exactly five characters, so the year keeps its leading zero. The upper
    // limit is 367 and not 366 because day 366 of a leap year still has its fraction.
    if (epoch.size() < 6 || epoch.find('.') != 5 || !(epochValue >= 0) || !(dayOfYear >= 1) ||
        !(dayOfYear < 367))
        return "line 1: the epoch (columns 19-32) is not a year and day yyddd.dddddddd";
    struct TRange {
        TElementField field;
        const char* name;
        double low, high; // degrees, or revolutions a day
    };
    const TRange ranges[] = {{col::kInclination, "inclination", 0, 180},
                             {col::kAscendingNode, "right ascension of the node", 0, 360},
                             {col::kArgumentOfPerigee, "argument of perigee", 0, 360},
                             {col::kMeanAnomaly, "mean anomaly", 0, 360}};
    for (const TRange& range : ranges) {
        const double value = Real(line2, range.field);
        // Both limits belong to the range, so an angle of 360 passes.
        if (!(value >= range.low && value <= range.high))
            return std::string("line 2: the ") + range.name + " " + TrimBlanks(Column(line2, range.field)) +
                   " is outside " + std::to_string(static_cast<int>(range.low)) + " to " +
                   std::to_string(static_cast<int>(range.high));
    }
    return {};
}

std::string ElementChecksumProblem(std::string_view line1, std::string_view line2) {
    for (const std::string_view line : {line1, line2}) {
        // A line without a digit in column 69 has no checksum to test and is passed over without a
        // message.
        if (line.size() < 69 || line[68] < '0' || line[68] > '9') continue;
        // The digits added, a minus sign counting 1, modulo 10.
        int sum = 0;
        // Covers columns 1 to 68, leaving out the checksum itself. Letters, blanks, points and
        // plus signs count 0; a sum of 47 asks for the digit 7.
        for (std::size_t i = 0; i < 68; ++i)
            sum += line[i] >= '0' && line[i] <= '9' ? line[i] - '0' : line[i] == '-' ? 1 : 0;
        if (sum % 10 != line[68] - '0')
            return "line " + std::string(1, line[0]) + ": the checksum (column 69) is " +
                   std::string(1, line[68]) + ", the line gives " + std::to_string(sum % 10);
    }
    return {};
}

// --- TSatelliteList ------------------------------------------------------

TSatelliteList::TSatelliteList(const std::string& keplerFolder) {
    folder_ = keplerFolder;
    if (folder_.empty() || folder_.back() != fs::path::preferred_separator)
        folder_.push_back(fs::path::preferred_separator);
    // Notes are put off until all element files are loaded: they attach to satellites already in
    // the list, and a satellite replaced by a newer set would lose what its notes had filled in.
    std::vector<fs::path> notes;
    // All files of one extension are loaded before the next one's, so with equal epochs a set from
    // a .2li file wins over one from a .tle or .txt file.
    for (const char* ext : {".2li", ".tle", ".txt"}) {
        for (const fs::path& file : FilesWithExtension(folder_, ext)) {
            if (StartsWithNoCase(file.filename().string(), "TLEnotes"))
                notes.push_back(file);
            else
                LoadElementFile(file.string());
        }
    }
    // Files named TLEnotes never count as element files, whatever their extension, but only the
    // .txt ones are read as notes.
    for (const fs::path& file : notes)
        if (UpperAscii(file.extension().string()) == ".TXT")
            ReadNotesFile(file.filename().string());
}

// The reference stays good while the list grows, since entries hold their satellites by pointer;
// the index does not, because an insertion or deletion before it shifts it.
TSatellite& TSatelliteList::SatelliteAt(int index) {
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return *entries_[static_cast<std::size_t>(index)].satellite;
}

const TSatellite& TSatelliteList::SatelliteAt(int index) const {
    // Shares the range check with the other overload, which changes nothing, so casting const away
    // is harmless here.
    return const_cast<TSatelliteList*>(this)->SatelliteAt(index);
}

const std::string& TSatelliteList::NameAt(int index) const {
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return entries_[static_cast<std::size_t>(index)].name;
}

// The map gives the satellite but not its place, as places shift with every insertion. The place
// is found by a search for its name, which works because SatName and the entry's name are set
// alike.
int TSatelliteList::IndexOfNorad(std::string_view noradId) const {
    if (noradId.size() != 5) return -1;
    const auto found = byNorad_.find(UpperAscii(std::string(noradId)));
    if (found == byNorad_.end()) return -1;
    return IndexOf(found->second->SatName);
}

// Looks through the entries one by one: they are sorted by a key that keeps its blanks, so a
// binary search cannot serve a name without them. The first match in key order wins.
int TSatelliteList::IndexOfName(std::string_view name) const {
    const std::string wanted = WithoutBlanks(name);
    if (wanted.empty()) return -1;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (WithoutBlanks(entries_[i].satellite->SatName) == wanted) return static_cast<int>(i);
    return -1;
}

// Ignores case but not blanks. The binary search relies on entries_ being sorted by key, which
// InsertSorted keeps up.
int TSatelliteList::IndexOf(std::string_view name) const {
    const std::string key = UpperAscii(std::string(name));
    const auto it = std::lower_bound(
        entries_.begin(), entries_.end(), key, [](const TEntry& e, const std::string& k) {
            return e.key < k;
        });
    if (it == entries_.end() || it->key != key) return -1;
    return static_cast<int>(it - entries_.begin());
}

// Takes ownership in either case: when the name is already held it returns -1, the list stays as
// it was and the satellite passed in is destroyed.
int TSatelliteList::InsertSorted(std::string name, std::unique_ptr<TSatellite> satellite) {
    std::string key = UpperAscii(name);
    const auto it = std::lower_bound(
        entries_.begin(), entries_.end(), key, [](const TEntry& e, const std::string& k) {
            return e.key < k;
        });
    if (it != entries_.end() && it->key == key) return -1; // names are unique
    // Must come before the satellite is moved into its entry. The plain pointer stays good
    // afterwards, since moving a unique_ptr does not move the object.
    byNorad_[satellite->NoradId] = satellite.get();
    const auto placed =
        entries_.insert(it, TEntry{std::move(name), std::move(key), std::move(satellite)});
    return static_cast<int>(placed - entries_.begin());
}

// The index must be valid; it is not checked here. The map is tidied first, while the satellite
// still exists, and only if its entry points to this very satellite and not to another with the
// same number.
void TSatelliteList::Delete(int index) {
    const auto it = entries_.begin() + index;
    const auto found = byNorad_.find(it->satellite->NoradId);
    if (found != byNorad_.end() && found->second == it->satellite.get()) byNorad_.erase(found);
    entries_.erase(it);
}

// Both go together, because byNorad_ holds plain pointers to satellites that entries_ owns.
void TSatelliteList::Clear() {
    entries_.clear();
    byNorad_.clear();
}

void TSatelliteList::LoadElementFile(const std::string& fileName) {
    const std::vector<std::uint8_t> bytes = ReadWholeFile(fileName);
    LoadElementText(fileName,
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void TSatelliteList::LoadElementText(const std::string& fileName, std::string_view bytes) {
    const std::vector<std::string> lines = SplitTextLines(bytes);
    const std::size_t count = lines.size();
    std::size_t i = 0;
    while (i < count) {
        // Name line: the first line that is not blank and not "--".
        while (i < count) {
            const std::string trimmed = TrimBlanks(lines[i]);
            if (!trimmed.empty() && trimmed != "--") break;
            ++i;
        }
        if (i >= count) break;
        const auto nameOf = [](const std::string& line) {
            // Trimmed a second time because the cut at 24 characters can leave blanks at the end.
            // Upper case comes before the alias, whose names are matched exactly.
            return AliasedName(UpperAscii(TrimBlanks(TrimBlanks(line).substr(0, 24))));
        };
        std::string name = nameOf(lines[i]);
        ++i;
        // Line 1 and line 2: the next long enough lines (the last line read
        // when the file ends first).
        if (i >= count) break;
        std::string line1;
        do {
            line1 = lines[i++];
            // A short line that is neither blank nor an element line names the
            // next set: the set begun above is damaged, and its name must not
            // be given to the next set's lines.
            const std::string trimmed = TrimBlanks(line1);
            // A cut-off element line, beginning with "1 " or "2 ", is passed over without becoming
            // a name.
            if (line1.size() < kMinElementLineLength && !trimmed.empty() && trimmed != "--" &&
                trimmed.rfind("1 ", 0) != 0 && trimmed.rfind("2 ", 0) != 0)
                name = nameOf(line1);
        } while (line1.size() < kMinElementLineLength && i < count);
        if (i >= count) break;
        std::string line2;
        do {
            line2 = lines[i++];
        } while (line2.size() < kMinElementLineLength && i < count);
        try {
            AddElementSet(fileName, name, line1, line2);
        } catch (const std::exception&) {
            // A malformed set (a mean motion that is not positive) drops that set only.
        }
    }
}

// Returns the satellite now held for the set: the new one, or the old one if its epoch is as late
// or later; null when the set is refused. The list owns it, so the pointer ends with the entry.
TSatellite* TSatelliteList::AddElementSet(const std::string& fileName,
                                          const std::string& name,
                                          const std::string& line1,
                                          const std::string& line2) {
    // A line cut short (the file ended inside the set) would read as zeros.
    if (line1.size() < kMinElementLineLength || line2.size() < kMinElementLineLength)
        return nullptr;
    // Lines that do not form a pair at all are dropped without an entry in rejected_; messages are
    // kept for sets that can be named by their number.
    if (line1[0] != '1' || line2[0] != '2') return nullptr;
    const std::string number = Column(line1, col::kCatalogue);
    if (number != Column(line2, col::kCatalogue) || TrimBlanks(number).empty()) return nullptr;
    // A set with a field that is no number, out of its range or with a wrong
    // checksum would place a pass anywhere: refused, and said.
    if (const std::string problem = ElementSetProblem(line1, line2); !problem.empty()) {
        rejected_.push_back(fs::path(fileName).filename().string() + ": " + name + " (" +
                            TrimBlanks(number) + "): " + problem);
        return nullptr;
    }
    // A wrong checksum with sound fields is said, and the set kept: hand-made
    // and converted files often carry none that is right.
    if (const std::string problem = ElementChecksumProblem(line1, line2); !problem.empty())
        rejected_.push_back(fs::path(fileName).filename().string() + ": " + name + " (" +
                            TrimBlanks(number) + "): " + problem + " (the set is used)");

    auto satellite = std::make_unique<TSatellite>();
    satellite->ReadElements(line1, line2);

    // The number goes first, so a satellite whose name has changed is still found; the name is the
    // fallback, since names are unique in the list.
    int existing = IndexOfNorad(satellite->NoradId);
    if (existing < 0) existing = IndexOf(name);
    if (existing >= 0) {
        TSatellite& held = SatelliteAt(existing);
        // Only a strictly later epoch replaces the held set, which makes loading the same file
        // twice harmless.
        if (!(satellite->EpochJulian > held.EpochJulian)) return &held;
        // Destroys the held satellite, so held must not be used after this.
        Delete(existing);
    }
    satellite->SatName = name;
    satellite->SourceFile = fs::path(fileName).filename().string();
    // Taken before the move below, which leaves satellite empty.
    TSatellite* added = satellite.get();
    if (InsertSorted(name, std::move(satellite)) < 0) return nullptr;
    return added;
}

void TSatelliteList::ReadNotesFile(const std::string& fileName) {
    const fs::path path = fs::path(folder_) / fileName;
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return;
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    for (std::string line : SplitTextLines(
             std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        const auto comment = line.find(';');
        if (comment != std::string::npos) line.erase(comment);
        // A line counts only if a digit stands in its first column; headings, blank and indented
        // lines are passed over.
        if (line.empty() || line[0] < '0' || line[0] > '9') continue;
        std::vector<std::string> fields;
        std::size_t start = 0;
        while (start < line.size()) {
            const auto blank = line.find(' ', start);
            const auto end = blank == std::string::npos ? line.size() : blank;
            // Runs of blanks give no empty fields, so the tests of a field's first character below
            // are sound, and fields[0] exists because the line begins with a digit.
            if (end > start) fields.push_back(line.substr(start, end - start));
            start = end + 1;
        }
        const int index = IndexOfNorad(fields[0]);
        if (index < 0) continue;
        TSatellite& satellite = SatelliteAt(index);
        std::size_t next = 1;
        double value = 0;
        // The fields go by position: number, downlink, then an optional signed value, an optional
        // LD= date and the remark, as in "28654 137.9125 +1.5 LD=2005/05/20@10:22 weather". The
        // second field is used up even when it is no number, so a placeholder there keeps the rest
        // in step.
        if (next < fields.size()) {
            if (ParseNumber(fields[next], value)) satellite.DownlinkMHz = value;
            ++next;
        }
        // The sign alone marks this field as present; without it the text belongs to what follows.
        if (next < fields.size() && (fields[next][0] == '+' || fields[next][0] == '-')) {
            if (ParseNumber(fields[next], value)) satellite.SignedValue = value;
            ++next;
        }
        if (next < fields.size() && StartsWithNoCase(fields[next], "LD=")) {
            double launch = 0;
            if (ParseLaunchDate(fields[next].substr(3), launch))
                satellite.LaunchJulian = JulianDateOfDateTime(launch);
            ++next;
        }
        std::string remark;
        // Joins the remaining fields with single blanks, so wider gaps in the file shrink to one.
        for (; next < fields.size(); ++next)
            remark += (remark.empty() ? "" : " ") + fields[next];
        if (!remark.empty()) satellite.Remark = remark;
    }
}

// Expects a trimmed name in upper case. Because sets are renamed before they are stored, files
// using the old and the new name meet in one entry.
std::string AliasedName(const std::string& name) {
    if (name == "NOAA-L") return "NOAA 16";
    if (name == "NOAA-M") return "NOAA 17";
    if (name == "NOAA-N") return "NOAA 18";
    return name;
}

// Returns copies, so the lines outlive both the bytes and the decoded text. Without a byte order
// mark the bytes are taken as they are.
std::vector<std::string> SplitTextLines(std::string_view bytes) {
    std::string decoded;
    std::string_view text = bytes;
    // Left in place, the mark would become part of the first satellite's name.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    } else if (text.size() >= 2 &&
               (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF")) {
        // FE as the first byte means the high byte of every unit comes first.
        decoded = DecodeUtf16(text.substr(2), text[0] == '\xFE');
        text = decoded;
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        // A CR LF pair ends one line, not two; a lone CR or LF ends a line as well.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // Keeps a last line that has no line end. A text that does end with one gets no extra empty
    // line: "A\r\nB\r\n" gives "A" and "B".
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

} // namespace kestrava
