// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/SetupOptions.h"

#include "app/core/MapProducts.h"
#include "app/core/StationPosition.h"
#include "platform/Format.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kestrava {

// Builds the text that FromCommaText reads back. An empty item is written as "" because
// FromCommaText drops a bare trailing empty item: "a," reads as one item, while a,"" reads as two.
std::string ToCommaText(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) text += ',';
        const std::string& item = items[i];
        const bool quote = item.empty() || item.find_first_of(" ,\"") != std::string::npos;
        if (!quote) {
            text += item;
            continue;
        }
        text += '"';
        // A quote inside a quoted item is doubled, so the item a"b is stored as "a""b" and the
        // reader can tell it from the closing quote.
        for (char c : item) {
            if (c == '"') text += '"';
            text += c;
        }
        text += '"';
    }
    return text;
}

// Each turn of the loop takes one item and then at most one comma. Blanks separate as commas do,
// so "a b,c" gives three items, and "a,,b" gives a, an empty item and b. Empty or all-blank text
// gives no items.
std::vector<std::string> FromCommaText(const std::string& text) {
    std::vector<std::string> items;
    std::size_t i = 0;
    // The test for c > 0 keeps bytes of multi-byte characters, which are negative where char is
    // signed, from counting as blanks and splitting an item.
    const auto isBlank = [](char c) { return c > 0 && c <= ' '; };
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i]))
            ++i;
        if (i >= text.size()) break;
        std::string item;
        // A quote opens a quoted item only at the item's start; inside an unquoted item it is an
        // ordinary character. When the closing quote is missing, the item runs to the end of the
        // text.
        if (text[i] == '"') {
            ++i;
            while (i < text.size()) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            // At a comma this loop takes nothing and an empty item is stored. The comma skip at
            // the end of the turn then moves i on, so the outer loop cannot stall.
            while (i < text.size() && text[i] != ',' && !isBlank(text[i]))
                item += text[i++];
        }
        items.push_back(std::move(item));
        while (i < text.size() && isBlank(text[i]))
            ++i;
        if (i < text.size() && text[i] == ',') ++i;
    }
    return items;
}

// Trims the blanks itself, since from_chars accepts none. Text that is empty after trimming gives
// no value.
std::optional<long long> ParseWholeNumber(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    // from_chars reads a minus sign but not a plus sign, so the plus is stepped over here.
    if (begin < end && text[begin] == '+') ++begin;
    long long value = 0;
    const char* first = text.data() + begin;
    const char* last = text.data() + end;
    if (first == last) return std::nullopt;
    auto [ptr, ec] = std::from_chars(first, last, value);
    // The error code catches text without digits and numbers too large for long long. The pointer
    // test catches trailing characters: "12x" stops at the x and is refused.
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return value;
}

namespace {

// The default of the SaveImageList setting: the captions in table order, quoted where they need
// it.
std::string AllCaptions() {
    return ToCommaText(
        std::vector<std::string>(kSaveListCaptions.begin(), kSaveListCaptions.end()));
}

// The save index of a save-list item: its save name, or the name an older
// version stored for it.
std::optional<std::size_t> SaveEntryOf(const std::string& item) {
    // The first match wins. The test for an empty item keeps it from matching a caption for which
    // OlderSaveName gives an empty text.
    for (std::size_t i = 0; i < kSaveListCaptions.size(); ++i)
        if (item == kSaveListCaptions[i] ||
            (!item.empty() && item == OlderSaveName(kSaveListCaptions[i])))
            return i;
    return std::nullopt;
}

// An up-down position from its edit text, limited to the up-down's range.
std::optional<int> UpDownFromText(const std::string& text, int low, int high) {
    const auto number = ParseWholeNumber(text);
    if (!number) return std::nullopt;
    // The clamp is done in long long before the narrowing, so a huge number ends at the limit:
    // with 12 as the high limit, 4294967297 gives 12, where a cast first could give 1.
    return static_cast<int>(std::clamp<long long>(*number, low, high));
}

} // namespace

// The initialisers read the settings; the body then derives the check marks and the up-down
// positions and reports values a run cannot use. scope.warn is tested before each call, so a scope
// without one stays silent, while text that is no whole number goes to messages either way.
TSetupOptions::TSetupOptions(const TSettingsScope& scope, MessageSink& messages)
    : saveList_(scope, "SaveImageList", AllCaptions()),
      outputFormat_(scope, "OutputFormat", 0, TIntegerRange{0, 2}),
      saveWithOverlay_(scope, "SaveWithOverlay", false),
      crispenRemapped_(scope, "CrispenRemappedOnSave", false),
      correctGeometry_(scope, "CorrectGeometry", false),
      satellite_(
          scope, "Satellite", kDefaultSatelliteChoice, TIntegerRange{0, kSatelliteChoices - 1}),
      autoThermal_(scope, "AutoThermal", true), utcOffset_(scope, "UTCoffset", "0"),
      utcPlus30_(scope, "UTCoffset+30", false),
      thickness_(scope, "OverlayThickness", 1, TIntegerRange{0, 2}),
      irLineOffset_(scope, "IRlineOffset", "-4"), irPixelOffset_(scope, "IRpixelOffset", "2"),
      overlayLineOffset_(scope, "OverlayLineOffset", "0"),
      overlayPixelOffset_(scope, "OverlayPpixelOffset", "0"),
      // A position the up-down refuses is ignored: the design position stays.
      overlayLineUpDown_(scope, "UpDownOverlayLineOffset", 0, TIntegerRange{-60, 60}),
      overlayPixelUpDown_(scope, "UpDownOverlayPixelOffset", 0, TIntegerRange{-60, 60}),
      keplerPath_(scope, "KeplerPath", ""),
      colour_(scope, "OverlayColour", kOverlayColourDefault, TIntegerRange{0, 0xFFFFFF}),
      outputFolder_(scope, "OutputFolder", ""), saveOnClose_(scope, "SaveOnClose", true),
      mapProducts_(scope, "MapProducts", ""), stationPosition_(scope, "StationPosition", ""),
      mapArea_(scope, "MapArea", ""), mapResolution_(scope, "MapResolution", ""),
      lakeOutlines_(scope, "LakeOutlines", true), outlineFiles_(scope, "OutlineFiles", "") {
    // A missing setting and a stored empty one mean different things: the first checks every
    // product, the second checks none and is only warned about at the end of this constructor.
    if (!SettingExists(scope, "SaveImageList")) {
        saveChecked_.fill(true);
        CommitSaveList();
    } else {
        SetSaveListText(saveList_.value);
        // Captions that are no product are left out; a list of nothing but
        // such is garbage and saves every product, as a missing list does.
        std::vector<std::string> unknown;
        const auto items = FromCommaText(saveList_.value);
        for (const auto& item : items)
            if (!SaveEntryOf(item)) unknown.push_back(item);
        // The test for no items keeps a stored empty list out of this branch, where 0 unknown of 0
        // items would otherwise count as garbage. The warning is built before CommitSaveList,
        // which overwrites the text it quotes.
        if (!items.empty() && unknown.size() == items.size()) {
            if (scope.warn)
                scope.warn("Setting SaveImageList: '" + saveList_.value +
                           "' names none of the products; every product is saved");
            saveChecked_.fill(true);
            CommitSaveList();
        } else if (!unknown.empty() && scope.warn) {
            scope.warn("Setting SaveImageList: '" + ToCommaText(unknown) +
                       "' is not a product; left out");
        }
    }

    // Up-downs follow their edit boxes in this order; the first text that is not
    // a whole number is reported once and leaves it and the later ones at their
    // design positions.
    // A number outside the limits is said with them and keeps the design
    // position too, rather than being moved to the nearest limit in silence.
    struct Follow {
        const char* name;
        const std::string* text;
        int* position;
        int low, high;
    };
    // The pointers lead to the members, so the loop writes the positions directly; until then they
    // hold their design values 0, -4 and 2. The limits are the ones the setters below use. A
    // stored IRlineOffset of "-7" moves the position to -7, while "25" is warned about and leaves
    // -4.
    const Follow follows[] = {{"UTCoffset", &utcOffset_.value, &utcUpDown_, -12, 12},
                              {"IRlineOffset", &irLineOffset_.value, &irLineUpDown_, -10, 10},
                              {"IRpixelOffset", &irPixelOffset_.value, &irPixelUpDown_, -10, 10}};
    for (const auto& follow : follows) {
        const auto number = ParseWholeNumber(*follow.text);
        if (!number) {
            messages.ShowMessage("Kestrava", "'" + *follow.text + "' is not a valid integer value");
            break;
        }
        if (*number < follow.low || *number > follow.high) {
            if (scope.warn)
                scope.warn("Setting " + std::string(follow.name) + ": " + *follow.text +
                           " is outside " + std::to_string(follow.low) + " to " +
                           std::to_string(follow.high) + "; " + std::to_string(*follow.position) +
                           " is used");
            continue;
        }
        *follow.position = static_cast<int>(*number);
    }
    // Values a run could not use are said once, at start-up; the run then
    // makes no map rather than one of another kind or about another place.
    if (scope.warn && !TrimBlanks(mapProducts_.value).empty() &&
        !MapKindOfName(TrimBlanks(mapProducts_.value)))
        scope.warn("Setting MapProducts: '" + mapProducts_.value +
                   "' is not a map (equirect, mercator, polar or station); no maps are made");
    if (scope.warn && !TrimBlanks(stationPosition_.value).empty() &&
        !StationOfSetting(stationPosition_.value))
        scope.warn("Setting StationPosition: '" + stationPosition_.value +
                   "' is not a latitude and a longitude in degrees (\"52.52 13.40\")");
    // MapAreaOfSetting is called only to learn whether it throws; its result is dropped and the
    // exception's text becomes the reason in the warning.
    std::string areaProblem;
    try {
        MapAreaOfSetting(mapArea_.value);
    } catch (const std::exception& e) {
        areaProblem = e.what();
    }
    if (scope.warn && !areaProblem.empty())
        scope.warn("Setting MapArea: " + areaProblem + "; the maps are not made");
    // The reason comes back as a sentence with its full stop, so the warning adds a second
    // sentence instead of a clause.
    const std::string resolutionProblem = MapResolutionProblem(mapResolution_.value);
    if (scope.warn && !resolutionProblem.empty())
        scope.warn("Setting MapResolution: " + resolutionProblem + " The maps are not made.");
    if (SettingExists(scope, "SaveImageList") && FromCommaText(saveList_.value).empty() &&
        scope.warn)
        scope.warn("Setting SaveImageList is empty: no product is saved");
}

// This body runs before the members are destroyed, so saveList_ already holds the text made from
// the current marks when it is released.
TSetupOptions::~TSetupOptions() {
    // The check list copies its marks into its setting when it is destroyed.
    CommitSaveList();
}

// An index outside the list counts as not checked, so callers need no range test of their own.
bool TSetupOptions::SaveEntryChecked(int index) const {
    return index >= 0 && index < static_cast<int>(saveChecked_.size()) && saveChecked_[index];
}

// SetSatellite stores its index without a range test, so the index is checked here; one outside
// the captions gives an empty name.
std::string TSetupOptions::SatelliteName() const {
    const int index = satellite_.value;
    if (index < 0 || index >= static_cast<int>(kSatelliteCaptions.size())) return {};
    return kSatelliteCaptions[index];
}

// The up-down holds whole hours only, so the half hour comes from the check mark: position 5 with
// the mark gives 5.5.
double TSetupOptions::UtcOffsetHours() const {
    return utcUpDown_ + (utcPlus30_.value ? 0.5 : 0.0);
}

// An index outside the list is ignored. The stored text is rebuilt at once, so SaveListText agrees
// with the marks after each edit.
void TSetupOptions::SetSaveEntry(int index, bool checked) {
    if (index < 0 || index >= static_cast<int>(saveChecked_.size())) return;
    saveChecked_[index] = checked;
    CommitSaveList();
}

// The marks are the source and the text is derived from them, in table order. Items that are no
// product, repeated items and names from older versions therefore do not survive a commit: the
// text then holds current captions only.
void TSetupOptions::CommitSaveList() {
    std::vector<std::string> checked;
    for (std::size_t i = 0; i < saveChecked_.size(); ++i)
        if (saveChecked_[i]) checked.push_back(kSaveListCaptions[i]);
    saveList_.value = ToCommaText(checked);
}

// Works the other way from CommitSaveList: the marks are derived from the text, which is kept as
// given, unknown items included, until the next commit. The marks are cleared first, so products
// the text does not name end up unchecked. The constructor passes saveList_.value itself, which
// the assignment leaves unchanged.
void TSetupOptions::SetSaveListText(const std::string& commaText) {
    saveList_.value = commaText;
    const auto items = FromCommaText(commaText);
    saveChecked_.fill(false);
    for (const auto& item : items)
        if (const auto index = SaveEntryOf(item)) saveChecked_[*index] = true;
}

// The text is stored as typed even when the position does not match it: "20" keeps its text and
// puts the position at 12, and "abc" leaves the position where it was.
void TSetupOptions::SetUtcOffsetText(const std::string& text) {
    utcOffset_.value = text;
    if (auto position = UpDownFromText(text, -12, 12)) utcUpDown_ = *position;
}

// Text and position part in the same way as for the UTC offset, with limits of -10 and 10.
void TSetupOptions::SetIrLineOffsetText(const std::string& text) {
    irLineOffset_.value = text;
    if (auto position = UpDownFromText(text, -10, 10)) irLineUpDown_ = *position;
}

void TSetupOptions::SetIrPixelOffsetText(const std::string& text) {
    irPixelOffset_.value = text;
    if (auto position = UpDownFromText(text, -10, 10)) irPixelUpDown_ = *position;
}

// Only an exact 0 is replaced; other dark colours are stored as chosen.
void TSetupOptions::SetOverlayColour(std::int32_t colour) {
    colour_.value = colour == 0 ? kNearBlack : colour;
}

// Here the position leads and the text follows it. The text is made from the clamped value, so 75
// stores 60 and "60" and the two cannot disagree.
void TSetupOptions::SetOverlayLineOffset(int lines) {
    overlayLineUpDown_.value = std::clamp(lines, -60, 60);
    overlayLineOffset_.value = std::to_string(overlayLineUpDown_.value);
}

void TSetupOptions::SetOverlayPixelOffset(int pixels) {
    overlayPixelUpDown_.value = std::clamp(pixels, -60, 60);
    overlayPixelOffset_.value = std::to_string(overlayPixelUpDown_.value);
}

namespace {

// Inverse of OutlineFiles. Nothing is escaped, so no path may contain the separator;
// AddOutlineFile keeps such paths out.
std::string JoinOutlineFiles(const std::vector<std::string>& files) {
    std::string list;
    for (const auto& file : files)
        list += (list.empty() ? "" : "|") + file;
    return list;
}

} // namespace

std::vector<std::string> MapKindNames() {
    return {MapKindName(TMapKind::kEquirect), MapKindName(TMapKind::kMercator),
            MapKindName(TMapKind::kPolar), MapKindName(TMapKind::kStation)};
}

// A name that is no map kind comes back unchanged, so a window can still show it.
std::string MapKindCaption(const std::string& name) {
    const std::optional<TMapKind> kind = MapKindOfName(name);
    if (!kind) return name;
    switch (*kind) {
    case TMapKind::kEquirect: return "Plate carr\u00e9e (equirect)";
    case TMapKind::kMercator: return "Mercator (mercator)";
    case TMapKind::kPolar: return "Polar stereographic (polar)";
    case TMapKind::kStation: return "About the station (station)";
    }
    return name;
}

// Blank edges are left out without a placeholder, so the later ones move up: 50, blank, 5 and 15
// give "50 5 15". Run MapAreaProblem first; it refuses a partly filled set.
std::string MapAreaSettingText(const std::array<std::string, 4>& edges) {
    std::string text;
    for (const std::string& edge : edges) {
        const std::string trimmed = TrimBlanks(edge);
        if (trimmed.empty()) continue;
        text += (text.empty() ? "" : " ") + trimmed;
    }
    return text;
}

// The checks go from coarse to fine, so the reason can name the edge at fault before the joined
// text is parsed as a whole.
std::string MapAreaProblem(const std::array<std::string, 4>& edges) {
    static const char* const names[] = {"south", "north", "west", "east"};
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < edges.size(); ++i)
        if (TrimBlanks(edges[i]).empty()) missing.push_back(names[i]);
    // Four blank edges are a valid choice, not a problem.
    if (missing.size() == edges.size()) return {};
    if (!missing.empty()) {
        std::string list;
        // Joins the names as in a sentence: "west", "north and east", or "south, north and east".
        for (std::size_t i = 0; i < missing.size(); ++i)
            list += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
        return "The map area needs its " + list +
               " edge too (or no edge at all: the pass's footprint).";
    }
    // An edge such as "50 55" would add a fifth number to the joined text, where it could no
    // longer be traced to its box, so each edge is tested alone first.
    for (std::size_t i = 0; i < edges.size(); ++i)
        if (TrimBlanks(edges[i]).find_first_of(" \t,") != std::string::npos)
            return std::string("The map area's ") + names[i] + " edge \"" + TrimBlanks(edges[i]) +
                   "\" is not one number of degrees.";
    // The final judgement is left to the parser the constructor also uses on the stored text, so
    // an area accepted here is not reported at the next start.
    try {
        MapAreaOfSetting(MapAreaSettingText(edges));
    } catch (const std::exception& e) {
        std::string why = e.what();
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF, which a char above 127 can be.
        if (!why.empty()) why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
        return why + ".";
    }
    return {};
}

std::string MapResolutionProblem(const std::string& metres) {
    double value = 0;
    try {
        value = MapResolutionOfSetting(metres);
    } catch (const std::exception& e) {
        std::string why = e.what();
        if (!why.empty()) why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
        return why + ".";
    }
    // A value of 0 skips the range test. The test is written as a negated "inside", so a value
    // that is not a number is refused too, since its comparisons are false.
    if (value != 0 && !(value >= kFinestMapMetres && value <= kCoarsestMapMetres))
        return "The map resolution " + TrimBlanks(metres) + " m is outside " +
               FormatText("%.0f", kFinestMapMetres) + " to " + FormatText("%.0f", kCoarsestMapMetres) +
               " metres a pixel.";
    return {};
}

// The setting changes only when no problem was found. Four blank edges pass and store an empty
// text, which clears the area.
std::string TSetupOptions::SetMapArea(const std::array<std::string, 4>& edges) {
    std::string problem = MapAreaProblem(edges);
    if (problem.empty()) mapArea_.value = MapAreaSettingText(edges);
    return problem;
}

std::string TSetupOptions::SetMapResolution(const std::string& metres) {
    std::string problem = MapResolutionProblem(metres);
    if (problem.empty()) mapResolution_.value = TrimBlanks(metres);
    return problem;
}

// Stores the name MapKindName gives and not the text typed, so blanks around it and differences in
// letter case do not reach the setting.
bool TSetupOptions::SetMapProducts(const std::string& kind) {
    const std::string trimmed = TrimBlanks(kind);
    if (trimmed.empty()) {
        mapProducts_.value.clear();
        return true;
    }
    const std::optional<TMapKind> known = MapKindOfName(trimmed);
    if (!known) return false;
    mapProducts_.value = MapKindName(*known);
    return true;
}

// The check comes first, and the text is built and stored only when it finds no problem.
std::string TSetupOptions::SetStationPosition(const std::string& latitude,
                                              const std::string& longitude) {
    std::string problem = StationPositionProblem(latitude, longitude);
    if (problem.empty()) stationPosition_.value = StationSettingText(latitude, longitude);
    return problem;
}

// Empty parts are skipped, so "a||b" gives two files and an empty setting gives none. When no
// separator is left, bar becomes the list's size; start then passes it and the loop ends.
std::vector<std::string> TSetupOptions::OutlineFiles() const {
    std::vector<std::string> files;
    std::size_t start = 0;
    const std::string& list = outlineFiles_.value;
    while (start <= list.size()) {
        const std::size_t bar = std::min(list.find('|', start), list.size());
        if (bar > start) files.push_back(list.substr(start, bar - start));
        start = bar + 1;
    }
    return files;
}

std::string TSetupOptions::AddOutlineFile(const std::string& path) {
    if (path.empty()) return "No file named.";
    if (path.find('|') != std::string::npos)
        return "The outline file " + path +
               " cannot be listed: the setting OutlineFiles separates its files with \"|\".";
    std::vector<std::string> files = OutlineFiles();
    // Paths are compared character by character, so two spellings of one file count as two. An
    // empty return means success, and a path already listed counts as that.
    if (std::find(files.begin(), files.end(), path) != files.end()) return {};
    files.push_back(path);
    outlineFiles_.value = JoinOutlineFiles(files);
    return {};
}

// The index counts the files OutlineFiles returns, without the empty parts of the stored text. An
// index past the end is ignored.
void TSetupOptions::RemoveOutlineFile(std::size_t index) {
    std::vector<std::string> files = OutlineFiles();
    if (index >= files.size()) return;
    files.erase(files.begin() + static_cast<std::ptrdiff_t>(index));
    outlineFiles_.value = JoinOutlineFiles(files);
}

// The commit has to come before the write, or the text stored would lack mark changes not yet
// copied into it.
void TSetupOptions::Done() {
    CommitSaveList();
    saveList_.WriteValue();
    outputFormat_.WriteValue();
}

} // namespace kestrava
