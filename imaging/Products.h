// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The colour products of a pass, each derived in place from a copy of the
// 24-bit Remapped image (bytes B = channel 64, G = 65, R = 68 or 66): the
// 8-bit Infrared product, the channel composites "RGB-122", "RGB-123",
// "RGB-124", "RGB-211", and "Vegetation", "Thermal", "False-colour" and
// "Day/Night"; and the colour lookup images CLUT_*.bmp (256 x 256, 24-bit)
// beside the program: finding, validating and reading them.
//
// Order: the Infrared product is made first, because every other product reads
// its offset infrared value.

#include "imaging/ExtBitmap.h"
#include "imaging/ThermalColour.h"
#include "platform/DiagnosticsLog.h"
#include "platform/MessageSink.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrava {

// The products of a pass, by id. Captions, tabs, save names and file names
// are the application's (app/core/ProductTable.h).
enum class TProduct : int {
    Source = 0,
    Remapped = 1,
    Rgb122 = 2,
    Rgb123 = 3,
    Rgb124 = 4,
    Rgb211 = 5,
    Vegetation = 6,
    Infrared = 7,
    Thermal = 8,
    FalseColour = 9,
    DayNight = 10,
};
inline constexpr int kProductKinds = 11;

// The lookup image that "Day/Night" needs beside the program, and the default
// of "False-colour" (it sorts first).
inline constexpr const char* kDayNightLookupName = "CLUT_1_TempToColourHLS.bmp";

// The warning shown once at start-up when no valid lookup image is found.
inline constexpr const char* kNoLookupTablesCaption = "Kestrava";
inline constexpr const char* kNoLookupTablesText =
    "Warning - no colour lookup tables found!\r\n\r\n"
    "Files should be named CLUT_*.bmp, be 256 x 256 x 24-bit bitmaps, and placed in the "
    "program's directory.";

// Columns [x0, x1) of rows [y0, y1) of an image.
struct TPixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    bool Contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    friend bool operator==(const TPixelRect&, const TPixelRect&) = default;
};

// Everything the products read from the state of the pass workflow; filled
// once per run by the pipeline.
struct TProductInputs {
    explicit TProductInputs(TDiagnosticsLog& diagnostics) : log(diagnostics) {}

    TDiagnosticsLog& log; // why a product was refused
    // The Remapped image of the pass (every product image is a copy of it) and
    // the Infrared product (8-bit) made from it by MakeInfraredProduct.
    const TExtBitmap* remapped = nullptr;
    const TExtBitmap* infrared = nullptr;
    bool negative = false;   // the Infrared product is inverted ("Negative")
    int histoStrengthIR = 3; // 0 none, 1 stretch (no effect here), 2 mild, 3 normal, 4 strong
    int histoStrengthFC = 1; // 0 none, 1 stretch, 2 mild, 3 normal, 4 strong
    int histoStrengthDN = 1; // shown and stored for "Day/Night"; the product ignores it
    // Where the red plane of Remapped (the infrared channel) holds data, as
    // the channel set placed it; nothing: everywhere. Outside it every product
    // that reads that plane is black, no data: RGB-123, RGB-124, Infrared,
    // Thermal, False-colour and Day/Night.
    std::optional<TPixelRect> thermalData;
    // Rows whose thermal line was lost (all zero in the channel): no data as
    // well. Rows past its end are not lost.
    std::vector<bool> thermalLostRows;
    bool ThermalRowLost(int y) const {
        return y >= 0 && static_cast<std::size_t>(y) < thermalLostRows.size() &&
               thermalLostRows[static_cast<std::size_t>(y)];
    }
    // The selected lookup image (may be empty) and the folder of the program:
    // CLUT_*.bmp are looked for there, then in its installed data folder
    // (platform/DataFiles.h).
    std::filesystem::path colourTable;
    std::filesystem::path programFolder;
    TTemperatureTable temperatureTable = MakeTemperatureTable();
};

// Turns a 24-bit copy of the Remapped image into the 8-bit Infrared product:
// 255 - R (cold is bright), equalised by histoStrengthIR (2, 3, 4: low 5,
// high 250, clip 1.0, 2.5, 4.0) over the pixels with thermal data, then
// inverted when negative; 0 where there is no thermal data. Returns true.
// When inputs.remapped is set (24-bit), the pixels are read from it and the
// image is only the destination: it need not be a copy of Remapped first, and
// its buffer is reused. Otherwise the image itself is read; throws
// EInvalidGraphicOperation when it is not 24-bit.
bool MakeInfraredProduct(TExtBitmap& image, const TProductInputs& inputs);

// Derives the product in place from a 24-bit copy of the Remapped image.
// Returns false, leaving the image unchanged, after logging the reason, when
// the image is not 24-bit, the lookup image is missing or not 256 x 256, for
// Source, and for a value that is no product. A lookup image that exists but
// cannot be decoded throws EBitmapError. A product that reads the red plane is
// black outside inputs.thermalData. Day/Night takes the Infrared product's
// pixel at the same position.
bool ApplyLUT(TExtBitmap& image, TProduct product, const TProductInputs& inputs);

// Sharpening of a product after its derivation (the setting `Sharpening`:
// 0 none, 1 Sharpen, 2 Sharpen more).
enum class TSharpening { None, Sharpen, SharpenMore };

// The product made straight from inputs.remapped into image, with the
// pixels, log lines and result of
//   image = *inputs.remapped; ApplyLUT(image, product, inputs);
//   then Sharpen() or SharpenMore() as asked,
// but in one pass over the rows: nothing is copied first, and image's buffer
// is reused when it has Remapped's width and format. (When image is Remapped
// or the Infrared product itself, the steps are taken one by one.) A refused
// derivation leaves image the (sharpened) copy of Remapped; when ApplyLUT
// would throw, image is the copy of Remapped and the exception goes to the
// caller.
bool MakeProduct(TExtBitmap& image,
                 TProduct product,
                 const TProductInputs& inputs,
                 TSharpening sharpening);

// The valid lookup images beside the program and in its installed data folder
// (a name in both counts once, beside the program): files named CLUT_*.bmp
// (letter case ignored) that decode to 256 x 256 pixels, 24-bit, sorted by name. Unreadable
// files are skipped silently. When there is none, the warning
// kNoLookupTablesText is shown through messages.
std::vector<std::filesystem::path> FindLookupTables(const std::filesystem::path& programFolder,
                                                    MessageSink& messages);

// The colour table after listing: the current one while one is selected,
// otherwise the first valid file (empty when there is none).
std::filesystem::path DefaultColourTable(const std::filesystem::path& current,
                                         const std::vector<std::filesystem::path>& tables);

// The table the products read for "RGB-124": blue from the inverted thermal
// count, t[r] = Round((160 - r) x 234 / 160 + 20) for r < 160 (254 .. 21), and
// 0 from 160 on.
std::array<std::uint8_t, 256> InfraredInversionTable();

// The 8-bit grey plane of "False-colour" (before equalisation): G where G is at
// most 250, else 0.
TExtBitmap MakeGreyPlane(const TExtBitmap& image);

// The lookup image file a product reads: kDayNightLookupName for "Day/Night",
// the selected colour table for every other when it is an existing file given
// by its full path. Bare names, and tables that do not exist, are looked for by
// file name beside the program, then in its installed data folder (never in
// the current folder); when neither holds it, the program folder + the name.
std::filesystem::path LookupFileFor(TProduct product, const TProductInputs& inputs);

} // namespace kestrava
