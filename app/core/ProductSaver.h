// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The product saver: writes the selected products of one pass result (BMP or
// JPEG, the overlay merged when asked), and beside each the ground control
// point sidecar and the GeoTIFF when asked, and says what it saved.

#include "app/core/OverlaySession.h"
#include "app/core/PassPipeline.h"
#include "app/core/ProductTable.h"
#include "app/core/MapProducts.h"
#include "app/georef/GeoTiff.h"
#include "geo/GroundControl.h"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrava {

// A saving failure: the file that could not be written and why.
struct TSaveError {
    std::string file;
    std::string reason;
};
class ESaveError : public std::runtime_error {
public:
    ESaveError(std::string file, const std::string& reason)
        : std::runtime_error(file + ": " + reason), file_(std::move(file)), reason_(reason) {}
    const std::string& File() const { return file_; }
    const std::string& Reason() const { return reason_; }

private:
    std::string file_;
    std::string reason_;
};

// The project has no web address yet: the comment names the program alone.
inline constexpr const char* kDefaultJpegComment = "Made with Kestrava";
inline constexpr int kJpegQuality = 92;

// True when a temporary file can be created in the folder and deleted again.
bool FolderIsWritable(const std::string& folder);
// The saved file's name: the pass's name (PassNameOf: the channel file's
// without its extension, a decoder folder's own), the suffix, then ".bmp" or
// ".jpg".
std::string ProductFileName(const std::string& folder,
                            const std::string& channelFile,
                            const std::string& suffix,
                            bool jpeg);

// Every setting a save reads, copied when it is asked for.
struct TSaveOptions {
    // The folder asked for ("/out="); empty or unusable: beside the channel file.
    std::string outputFolder;
    std::array<bool, kSavedProductCount> entries{}; // the setup's save list, in save order
    bool jpeg = false;
    std::string jpegComment = kDefaultJpegComment;
    bool crispenRemapped = false;
    bool withOverlay = false;
    bool sidecar = false;
    bool geotiff = false;
    bool geotiffTiePoints = false; // the picture as it is, its control points inside
    int gcpLineStep = 100;
    // A map product beside each saved product: "equirect", "mercator",
    // "polar" or "station" (empty: none); the station as "latitude longitude".
    std::string map;
    std::string stationPosition;
    // The map area ("south north west east", degrees) and metres a map
    // pixel, as the settings MapArea and MapResolution give them (empty:
    // the pass's footprint at the picture's own resolution).
    std::string mapArea;
    std::string mapResolution;
    int overlayPixelOffset = 0, overlayLineOffset = 0; // where the outlines are drawn
};

// What one save did.
struct TSaveReport {
    std::string folder;             // where the products went
    // Why the output folder asked for was not used, or empty.
    std::string folderProblem;
    std::vector<std::string> saved; // every file written, in order
    // The product whose write stopped saving; the ones before stay on disk.
    std::optional<TSaveError> stopped;
    // Every file that could not be written, the sidecars and GeoTIFFs too.
    std::vector<TSaveError> failures;
    // A georeference was asked for and the pass could not be located for it.
    bool unlocated = false;
    int Products() const { return products_; }

private:
    friend class TProductSaver;
    int products_ = 0;
};

class TProductSaver {
public:
    // The pipeline locates a pass whose overlay was not drawn, for its
    // georeference.
    TProductSaver(const TPassPipeline& pipeline, TRunOutput out) : pipeline_(pipeline), out_(out) {}

    // Saves the selected products of a successful result; after a failed
    // run nothing (its images are a mixture of passes, or empty).
    TSaveReport
    Save(const TPassResult& result, const TOverlaySession& overlay, const TSaveOptions& options);

private:
    struct TJob;
    // Saves one product; scratch: image is the job's own product buffer.
    void SaveProduct(
        TJob& job, int index, const std::string& suffix, const TExtBitmap& image, bool scratch);
    void WriteGeoreference(TJob& job, const TExtBitmap& saved, const std::string& target);
    void RemoveOldGeoreference(const std::string& target, bool sidecar, bool geotiff);
    void RemoveOldMap(const std::string& target, bool jpeg);
    void WriteMap(TJob& job, TProduct product, const TExtBitmap& image, const std::string& target);
    const TMapFrame* MapFrameFor(TJob& job, int width, int height);
    const std::vector<TGroundControlPoint>& ControlPointsFor(TJob& job, int width, int height);
    const TGeoTiffGrid& GeoTiffGridFor(TJob& job, int width, int height);
    std::string ChooseSaveFolder(const TPassResult& result,
                                 const std::string& outputFolder,
                                 std::string& folderProblem);

    const TPassPipeline& pipeline_;
    TRunOutput out_;
};

} // namespace kestrava
