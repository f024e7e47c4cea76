// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The options the setup dialog holds, as a model without widgets: value names,
// defaults, when each is written back. The dialog edits this model; the
// pipeline, the saving stage and the overlay read it.

#include "app/core/ProductTable.h"
#include "app/core/RegistryVariables.h"
#include "geo/Satellites.h"
#include "platform/MessageSink.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrava {

// The save list's captions in order (from the product table); entry i is the
// product on tab i + 1.
inline const std::vector<std::string> kSaveListCaptions = SaveListCaptions();

// The setup's satellite choices, from the satellite table: choice 0 locates
// NORAD 40069, which element files list as "METEOR-M 2" (METEOR-M2 2 is
// 44387, another satellite), so the caption names the satellite whose orbit
// is used.
inline const std::array<std::string, kSatelliteChoices> kSatelliteCaptions =
    SatelliteChoiceCaptions();

// Comma text as check lists store it: items separated by commas, an item quoted
// when it holds a blank, comma or quote (quotes doubled inside).
std::string ToCommaText(const std::vector<std::string>& items);
// Splits at commas and at blanks outside double quotes.
std::vector<std::string> FromCommaText(const std::string& text);

inline constexpr std::int32_t kOverlayColourDefault = 16711680; // 0xFF0000: blue (low byte red)
inline constexpr std::int32_t kNearBlack = 263172;              // 0x040404: black is transparent

class TSetupOptions {
public:
    // Reads every value (defaults where none is stored); then, as the dialog's
    // creation does, checks every save entry when no save list is stored yet and
    // sets the up-down positions from their edit texts.
    TSetupOptions(const TSettingsScope& scope, MessageSink& messages);
    // Writes every value back (setting objects write when released).
    ~TSetupOptions();
    TSetupOptions(const TSetupOptions&) = delete;
    TSetupOptions& operator=(const TSetupOptions&) = delete;

    // --- Values other parts read -----------------------------------------------
    bool SaveEntryChecked(int index) const;
    int OutputFormat() const { return outputFormat_.value; }
    bool SaveWithOverlay() const { return saveWithOverlay_.value; }
    bool CrispenRemapped() const { return crispenRemapped_.value; }
    bool CorrectGeometry() const { return correctGeometry_.value; }
    bool AutoThermal() const { return autoThermal_.value; }
    int Satellite() const { return satellite_.value; }
    std::string SatelliteName() const;
    // UTC offset up-down position, plus 0.5 when "+30m" is checked.
    double UtcOffsetHours() const;
    int OverlayThickness() const { return thickness_.value; }
    std::int32_t OverlayColour() const { return colour_.value; }
    int IrLineOffset() const { return irLineUpDown_; }
    int IrPixelOffset() const { return irPixelUpDown_; }
    int OverlayLineOffset() const { return overlayLineUpDown_.value; }
    int OverlayPixelOffset() const { return overlayPixelUpDown_.value; }
    const std::string& KeplerFolder() const { return keplerPath_.value; }
    // Where the window saves products when the command line names no folder
    // (empty: beside the channel file).
    const std::string& OutputFolder() const { return outputFolder_.value; }
    // The window saves the products of the pass shown when it closes and
    // before it opens another pass.
    bool SaveOnClose() const { return saveOnClose_.value; }
    // A map of each saved product: a map kind's name ("equirect", "mercator",
    // "polar", "station"), or empty for none.
    const std::string& MapProducts() const { return mapProducts_.value; }
    // The station for the station-centred map: "latitude longitude" in
    // degrees, or empty.
    const std::string& StationPosition() const { return stationPosition_.value; }
    // A fixed area for the maps, "south north west east" in degrees (empty:
    // the pass's footprint), and metres a map pixel (empty: the picture's
    // own).
    const std::string& MapArea() const { return mapArea_.value; }
    const std::string& MapResolution() const { return mapResolution_.value; }
    // The shores of lakes drawn with the country outlines.
    bool LakeOutlines() const { return lakeOutlines_.value; }
    // The outline files the user adds, in order ("|" between them in the
    // setting).
    std::vector<std::string> OutlineFiles() const;
    const std::string& OutlineFilesText() const { return outlineFiles_.value; }

    // --- Edits (what the dialog's controls do) ---------------------------------
    void SetSaveEntry(int index, bool checked);
    // Copies the check marks into the stored comma text (leaving the list).
    void CommitSaveList();
    const std::string& SaveListText() const { return saveList_.value; }
    void SetSaveListText(const std::string& commaText); // CheckedList: re-applies marks
    void SetOutputFormat(int index) { outputFormat_.value = index; }
    void SetSaveWithOverlay(bool on) { saveWithOverlay_.value = on; }
    void SetCrispenRemapped(bool on) { crispenRemapped_.value = on; }
    void SetCorrectGeometry(bool on) { correctGeometry_.value = on; }
    void SetAutoThermal(bool on) { autoThermal_.value = on; }
    void SetSatellite(int index) { satellite_.value = index; }
    // Edit texts: the up-down follows a whole number in range, clamped.
    void SetUtcOffsetText(const std::string& text);
    void SetUtcPlus30(bool on) { utcPlus30_.value = on; }
    void SetOverlayThickness(int index) { thickness_.value = index; }
    // The colour dialog closed: black becomes near-black (black is transparent).
    void SetOverlayColour(std::int32_t colour);
    void SetIrLineOffsetText(const std::string& text);
    void SetIrPixelOffsetText(const std::string& text);
    void SetOverlayLineOffset(int lines);
    void SetOverlayPixelOffset(int pixels);
    void SetKeplerFolder(const std::string& folder) { keplerPath_.value = folder; }
    void SetOutputFolder(const std::string& folder) { outputFolder_.value = folder; }
    void SetSaveOnClose(bool on) { saveOnClose_.value = on; }
    // A map kind's name (any letter case) or empty; false, and nothing
    // changed, for any other text.
    bool SetMapProducts(const std::string& kind);
    // The latitude and the longitude typed apart: taken when they make a
    // position (both empty: no station); otherwise the stored position stays
    // and the reason is returned.
    std::string SetStationPosition(const std::string& latitude, const std::string& longitude);
    // The area's four edges typed apart (all empty: none) and the
    // resolution: taken when a run can use them, else the stored value stays
    // and the reason is returned.
    std::string SetMapArea(const std::array<std::string, 4>& southNorthWestEast);
    std::string SetMapResolution(const std::string& metres);
    void SetLakeOutlines(bool on) { lakeOutlines_.value = on; }
    // Adds a file at the end of the list (a file listed already stays where
    // it is); a path the setting cannot hold (empty, or with a "|" in it) is
    // refused with the reason.
    std::string AddOutlineFile(const std::string& path);
    void RemoveOutlineFile(std::size_t index);
    const std::string& UtcOffsetText() const { return utcOffset_.value; }
    const std::string& IrLineOffsetText() const { return irLineOffset_.value; }
    const std::string& IrPixelOffsetText() const { return irPixelOffset_.value; }
    bool UtcPlus30() const { return utcPlus30_.value; }

    // --- Early writes ----------------------------------------------------------
    // Done: save list and output format are written at once.
    void Done();
    // Leaving "Correct geometry" or "Auto thermal" writes "Correct geometry".
    void FlushCorrectGeometry() { correctGeometry_.WriteValue(); }
    // Leaving "Crispen remapped" or "Save with overlay" writes "Crispen remapped".
    void FlushCrispenRemapped() { crispenRemapped_.WriteValue(); }

private:
    std::array<bool, kSavedProductCount> saveChecked_{};
    TRegistryString saveList_;
    TRegistryInteger outputFormat_;
    TRegistryBoolean saveWithOverlay_;
    TRegistryBoolean crispenRemapped_;
    TRegistryBoolean correctGeometry_;
    TRegistryInteger satellite_;
    TRegistryBoolean autoThermal_;
    TRegistryString utcOffset_;
    TRegistryBoolean utcPlus30_;
    TRegistryInteger thickness_;
    TRegistryString irLineOffset_;
    TRegistryString irPixelOffset_;
    TRegistryString overlayLineOffset_;
    TRegistryString overlayPixelOffset_;
    TRegistryInteger overlayLineUpDown_;
    TRegistryInteger overlayPixelUpDown_;
    TRegistryString keplerPath_;
    TRegistryInteger colour_;
    TRegistryString outputFolder_;
    TRegistryBoolean saveOnClose_;
    TRegistryString mapProducts_;
    TRegistryString stationPosition_;
    TRegistryString mapArea_;
    TRegistryString mapResolution_;
    TRegistryBoolean lakeOutlines_;
    TRegistryString outlineFiles_;
    int utcUpDown_ = 0;
    int irLineUpDown_ = -4;
    int irPixelUpDown_ = 2;
};

// The map kinds' names in the order the setup offers them, and how a window
// names each ("Mercator (mercator)").
std::vector<std::string> MapKindNames();
std::string MapKindCaption(const std::string& name);

// Why a map area's four edges typed apart (south, north, west, east) or a
// map resolution are none a run can use, as a sentence; empty when they are
// one (or empty: the pass's footprint, the picture's own resolution).
std::string MapAreaProblem(const std::array<std::string, 4>& southNorthWestEast);
std::string MapResolutionProblem(const std::string& metres);
// The setting's text of the four edges ("south north west east").
std::string MapAreaSettingText(const std::array<std::string, 4>& southNorthWestEast);

// A whole number as the toolkit's conversion reads it (optional sign, decimal
// digits, surrounding blanks allowed); empty when the text is not one.
std::optional<long long> ParseWholeNumber(const std::string& text);

} // namespace kestrava
