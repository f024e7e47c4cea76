// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every product of a pass in one table: its id (what imaging/ makes), the tab
// caption, the save-list entry, the file suffix, how it is sharpened, which
// popup items its tab offers and which channels it is made from. The tabs,
// the popup, the setup dialog's save list, the saver and the file names are
// all derived from it.

#include "imaging/Products.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

// What is done to a product after it is made.
enum class TSharpenRule {
    None,      // nothing
    BySetting, // the setting Sharpening: 1 Sharpen, 2 Sharpen more, else nothing
    Always,    // Sharpen once, whatever the setting
};

// The channels of a pass, by APID (64..69): bit (apid - 64) set when the
// pass has that channel with a picture worth showing.
using TChannelMask = unsigned;
inline constexpr TChannelMask ChannelBit(int apid) {
    return apid >= 64 && apid <= 69 ? 1u << (apid - 64) : 0u;
}
inline constexpr TChannelMask kAllChannels = 0x3F;

// What a product reads, as bits.
enum TChannelNeed : unsigned {
    kNeedsNothing = 0,
    kNeedsChannel64 = 1u << 0, // the blue plane
    kNeedsChannel65 = 1u << 1, // the green plane
    kNeedsRedPlane = 1u << 2,  // a third channel in the red plane: 66, 67 or 68
    kNeedsInfrared = 1u << 3,  // an infrared channel in the red plane: 67 or 68
    kNeedsThermal = 1u << 4,   // channel 68, the one the temperature table calibrates
};

// The popup items a product's tab offers, and the picture's hint.
struct TProductMenu {
    bool histogram = false;        // the histogram equalisation items
    bool histogramStretch = false; // with "Stretch" among them
    bool negative = false;
    bool sharpening = false;
    const char* hint = "Click to fit to window";
};

struct TProductEntry {
    TProduct id;
    std::string_view caption;  // tab, popup and log
    std::string_view saveName; // entry of the save list; empty: never saved
    std::string_view suffix;   // file name suffix before ".bmp" / ".jpg"; empty: never saved
    TSharpenRule sharpening;
    TProductMenu menu;
    unsigned needs; // TChannelNeed bits
};

inline constexpr const char* kChangeHint = "Click to fit to window, click to change";

// In id order, which is also the order of the tabs and of the save list.
inline constexpr std::array<TProductEntry, kProductKinds> kProductTable = {{
    {TProduct::Source, "Source", "", "", TSharpenRule::None, {}, kNeedsNothing},
    {TProduct::Remapped,
     "Remapped",
     "Remapped",
     ".remapped",
     TSharpenRule::None,
     {},
     kNeedsNothing},
    {TProduct::Rgb122,
     "RGB-122",
     "RGB-122",
     ".RGB122",
     TSharpenRule::BySetting,
     {false, false, false, true},
     kNeedsChannel64 | kNeedsChannel65},
    {TProduct::Rgb123,
     "RGB-123",
     "RGB-123",
     ".RGB123",
     TSharpenRule::BySetting,
     {false, false, false, true},
     kNeedsChannel64 | kNeedsChannel65 | kNeedsRedPlane},
    {TProduct::Rgb124,
     "RGB-124",
     "RGB-124",
     ".RGB124",
     TSharpenRule::BySetting,
     {false, false, false, true},
     kNeedsChannel64 | kNeedsChannel65 | kNeedsRedPlane},
    {TProduct::Rgb211,
     "RGB-211",
     "RGB-211",
     ".RGB211",
     TSharpenRule::BySetting,
     {false, false, false, true},
     kNeedsChannel64 | kNeedsChannel65},
    {TProduct::Vegetation,
     "Vegetation",
     "Vegetation",
     ".vegetation",
     TSharpenRule::Always,
     {},
     kNeedsChannel64 | kNeedsChannel65},
    {TProduct::Infrared,
     "Infrared",
     "Infrared",
     ".infra-red",
     TSharpenRule::None,
     {true, false, true, false, kChangeHint},
     kNeedsInfrared},
    {TProduct::Thermal, "Thermal", "Thermal", ".thermal", TSharpenRule::None, {}, kNeedsThermal},
    {TProduct::FalseColour,
     "False-colour",
     "False-colour",
     ".false-colour",
     TSharpenRule::BySetting,
     {true, true, false, true, kChangeHint},
     kNeedsChannel65 | kNeedsThermal},
    {TProduct::DayNight,
     "Day/Night",
     "Day/Night",
     ".daynight",
     TSharpenRule::None,
     {true, true, false, true, kChangeHint},
     kNeedsInfrared},
}};

// The entry of a product.
const TProductEntry& ProductEntry(TProduct product);

// The products that are made from the thermal channel and shown only when a
// pass has one (or the user forces "thermal"): Infrared and after.
bool IsThermalProduct(TProduct product);

// The save list: the products with a save name, in save order; save index i
// is entry i.
std::vector<TProduct> SavedProducts();
std::vector<std::string> SaveListCaptions();
inline constexpr int kSavedProductCount = kProductKinds - 1; // all but Source
// The save name of an older version that a stored save list may still hold
// for `saveName` ("InfraRed" for "Infrared"), else empty.
std::string_view OlderSaveName(std::string_view saveName);

// Whether the channels present give what a product reads.
bool HasChannelsFor(TProduct product, TChannelMask channels);
// The products that can be made from these channels, in table order.
std::vector<TProduct> ProductsAvailable(TChannelMask channels);

} // namespace kestrava
