// SPDX-License-Identifier: GPL-3.0-or-later
// Saving the products of the current pass when the main window closes.

#include "app/core/PassWorkflow.h"
#include "imaging/JpegWriter.h"
#include "platform/FileIO.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace kestrava {

namespace {

std::string IndexLine(int index, const char* what) {
    return "Index:  " + std::to_string(index) + "  " + what;
}

} // namespace

std::string TPassWorkflow::ChooseSaveFolder() {
    std::string folder = fs::path(currentFile_).parent_path().string();
    if (folder.empty()) folder = ".";
    if (outputFolder_.empty()) return folder;
    std::error_code ec;
    if (fs::is_directory(outputFolder_, ec) && FolderIsWritable(outputFolder_))
        return outputFolder_;
    log_.Add("Output folder " + outputFolder_ +
             " cannot be written: the products are saved beside the channel file, in " + folder);
    outputFolderProblem_ = "output folder " + outputFolder_ + " cannot be written";
    return folder;
}

void TPassWorkflow::RemoveStaleTemporaries(const std::string& folder) {
    for (const auto& file : RemoveStaleTemporaryFiles(folder.empty() ? "." : folder))
        log_.Add("Removed the temporary file of an unfinished earlier write: " + file.string());
}

std::optional<TSaveError> TPassWorkflow::CloseRequest() {
    if (currentFile_.empty()) return std::nullopt;
    return SaveAllProducts();
}

std::optional<TSaveError> TPassWorkflow::SaveAllProducts() {
    // After a failed run the images are a mixture of this pass and the one
    // before (or empty): saving them would replace good files with wrong ones.
    if (!success_) {
        log_.Add("Nothing saved: the last pass failed (" + currentFile_ + ")");
        return std::nullopt;
    }
    saveFolder_ = ChooseSaveFolder();
    RemoveStaleTemporaries(saveFolder_);
    struct TForget {
        std::string& folder;
        ~TForget() { folder.clear(); }
    } forget{saveFolder_};
    try {
        const std::vector<TProduct> saved = SavedProducts();
        for (std::size_t index = 0; index < saved.size(); ++index) {
            const TProductEntry& product = ProductEntry(saved[index]);
            const TExtBitmap& image = images_[Tab(product.id)];
            if (product.id != TProduct::Remapped || !options_->CrispenRemapped()) {
                SaveProduct(static_cast<int>(index), std::string(product.suffix), image);
                continue;
            }
            // The saved Remapped file may be crispened; the image itself is not.
            TExtBitmap crisp = image;
            crisp.Sharpen();
            SaveProduct(static_cast<int>(index), std::string(product.suffix), crisp);
        }
    } catch (const ESaveError& e) {
        log_.Add("Saving stopped: " + std::string(e.what()));
        return TSaveError{e.File(), e.Reason()};
    }
    return std::nullopt;
}

void TPassWorkflow::SaveProduct(int index, const std::string& suffix, const TExtBitmap& image) {
    if (index + 1 >= static_cast<int>(tabs_.size())) {
        log_.Add(IndexLine(index, "required thermal data absent"));
        return;
    }
    if (!options_->SaveEntryChecked(index)) {
        log_.Add(IndexLine(index, "save option unchecked"));
        return;
    }
    if (ShowBoundaries()) DrawBoundaryOverlay();
    // A copy is made only when the overlay is merged into it; the product
    // itself is never changed by saving.
    TExtBitmap merged;
    const TExtBitmap* saved = &image;
    if (options_->SaveWithOverlay() && overlay_.Width() == image.Width() &&
        overlay_.Height() == image.Height()) {
        merged = image;
        MergeOverlay(merged, overlay_, overlayNudgeLines, true, overlayNudgePixels);
        saved = &merged;
    }

    // "Same as source" is BMP: every source file is a BMP file.
    const bool jpeg = options_->OutputFormat() == 2;
    const std::string folder = saveFolder_.empty() ? ChooseSaveFolder() : saveFolder_;
    const std::string target = ProductFileName(folder, currentFile_, suffix, jpeg);
    try {
        if (jpeg)
            SaveJpeg(*saved, target, kJpegQuality, JpegComment(), false);
        else
            saved->SaveToFile(target);
    } catch (const std::exception& e) {
        throw ESaveError(target, e.what());
    }
    log_.Add("Saved " + target);
    WriteGeoreference(*saved, target);
}

} // namespace kestrava
