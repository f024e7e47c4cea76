// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing a TExtBitmap as a JPEG file through libjpeg-turbo.

#include "imaging/ExtBitmap.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrava {

// Every failure to write a non-empty image. what() is always "Error writing
// JPEG to file"; Reason() says why (pixel format, encoder or file error, with
// the file name where there is one), for the log.
class EJpegWriteError : public std::runtime_error {
public:
    explicit EJpegWriteError(std::string reason)
        : std::runtime_error("Error writing JPEG to file"), reason_(std::move(reason)) {}
    const std::string& Reason() const { return reason_; }

private:
    std::string reason_;
};

// The JPEG bytes of an 8- or 24-bit image, top row first. quality is libjpeg's
// scale, 1 to 100 (values outside are limited to it). comment, when not empty,
// is stored as COM markers (one per 65533 bytes). A 24-bit image is encoded as
// three-channel YCbCr. An 8-bit image's bytes are its grey values (the palette
// is not looked at): with greyscale false they become three-channel YCbCr with
// neutral colour (Cb = Cr = 128), so the picture shows exactly those greys;
// with greyscale true, a one-channel grey file. Throws EJpegWriteError for an
// empty image, another pixel format or an encoder failure.
std::vector<std::uint8_t>
EncodeJpeg(const TExtBitmap& image, int quality, const std::string& comment, bool greyscale);

// Writes EncodeJpeg's bytes to path under a temporary name in the same folder,
// then renames it over the target, so a failed write leaves an earlier file as
// it was. Returns false and writes nothing when the image has no rows or no
// columns; true when the file was written; throws EJpegWriteError otherwise.
bool SaveJpeg(const TExtBitmap& image,
              const std::filesystem::path& path,
              int quality,
              const std::string& comment,
              bool greyscale);

} // namespace kestrava
