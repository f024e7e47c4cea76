// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/JpegWriter.h"

#include "platform/FileIO.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace kestrava {

namespace {

constexpr std::size_t kMaxCommentMarker = 65533; // a marker's length field counts itself

// libjpeg reports fatal errors through error_exit, which must not return: we
// jump back to the frame that started the encoding. Only plain C data lives
// between the setjmp and the library calls, so nothing is skipped that needs
// destroying.
struct TJpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void JpegErrorExit(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<TJpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

// Warnings and traces go nowhere: a failure is reported through error_exit.
extern "C" void JpegQuiet(j_common_ptr) {}

struct TCompressJob {
    const TExtBitmap* image = nullptr;
    int quality = 92;
    const std::string* comment = nullptr;
    bool greyOutput = false;          // one grey channel out (8-bit sources only)
    std::uint8_t* spareRow = nullptr; // 3 x Width bytes when an 8-bit image goes out as colour
};

// Encodes into a buffer that libjpeg allocates with malloc (*buffer, *size);
// the caller frees it, also after a failure. Returns false with the library's
// message in reason (JMSG_LENGTH_MAX bytes) on failure.
bool Compress(const TCompressJob& job, unsigned char** buffer, unsigned long* size, char* reason) {
    jpeg_compress_struct cinfo;
    TJpegErrorManager errors;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JpegErrorExit;
    errors.base.output_message = JpegQuiet;
    errors.message[0] = '\0';
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::memcpy(reason, errors.message, JMSG_LENGTH_MAX);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, buffer, size);

    const TExtBitmap& image = *job.image;
    const bool grey = image.PixelFormat() == TPixelFormat::pf8bit;
    cinfo.image_width = static_cast<JDIMENSION>(image.Width());
    cinfo.image_height = static_cast<JDIMENSION>(image.Height());
    if (grey && job.greyOutput) {
        cinfo.input_components = 1;
        cinfo.in_color_space = JCS_GRAYSCALE;
    } else if (grey) {
        // libjpeg turns no grey input into YCbCr: each grey row goes in as
        // R = G = B, whose luminance is exactly the grey value.
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
    } else {
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_EXT_BGR;
    }
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, std::clamp(job.quality, 1, 100), TRUE);
    jpeg_start_compress(&cinfo, TRUE);

    const std::string& comment = *job.comment;
    for (std::size_t at = 0; at < comment.size(); at += kMaxCommentMarker) {
        const std::size_t length = std::min(kMaxCommentMarker, comment.size() - at);
        jpeg_write_marker(&cinfo,
                          JPEG_COM,
                          reinterpret_cast<const JOCTET*>(comment.data() + at),
                          static_cast<unsigned int>(length));
    }

    const auto width = static_cast<std::size_t>(image.Width());
    while (cinfo.next_scanline < cinfo.image_height) {
        const auto y = static_cast<int>(cinfo.next_scanline);
        // libjpeg takes non-const rows but only reads them.
        auto* row = const_cast<JSAMPLE*>(image.ScanLine(y));
        if (grey && !job.greyOutput) {
            const std::uint8_t* in = image.ScanLine(y);
            std::uint8_t* out = job.spareRow;
            for (std::size_t x = 0; x < width; ++x) {
                out[3 * x] = in[x];
                out[3 * x + 1] = in[x];
                out[3 * x + 2] = in[x];
            }
            row = job.spareRow;
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

std::vector<std::uint8_t>
EncodeJpeg(const TExtBitmap& image, int quality, const std::string& comment, bool greyscale) {
    if (image.Empty()) throw EJpegWriteError("the image is empty");
    const TPixelFormat format = image.PixelFormat();
    if (format != TPixelFormat::pf8bit && format != TPixelFormat::pf24bit)
        throw EJpegWriteError("only 8-bit and 24-bit images can be written as JPEG");

    const bool grey = format == TPixelFormat::pf8bit;
    std::vector<std::uint8_t> spareRow(
        grey && !greyscale ? 3 * static_cast<std::size_t>(image.Width()) : 0);
    TCompressJob job;
    job.image = &image;
    job.quality = quality;
    job.comment = &comment;
    job.greyOutput = grey && greyscale;
    job.spareRow = spareRow.data();

    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    char reason[JMSG_LENGTH_MAX] = {};
    const bool done = Compress(job, &buffer, &size, reason);
    std::vector<std::uint8_t> bytes;
    if (done && buffer) bytes.assign(buffer, buffer + size);
    std::free(buffer);
    if (!done) throw EJpegWriteError(std::string("JPEG encoder: ") + reason);
    return bytes;
}

bool SaveJpeg(const TExtBitmap& image,
              const std::filesystem::path& path,
              int quality,
              const std::string& comment,
              bool greyscale) {
    if (image.Empty()) return false;
    try {
        WriteFileAtomically(path, EncodeJpeg(image, quality, comment, greyscale));
    } catch (const EJpegWriteError& e) {
        throw EJpegWriteError(path.string() + ": " + e.Reason());
    } catch (const std::exception& e) {
        // WriteFileAtomically names the file already.
        throw EJpegWriteError(e.what());
    }
    return true;
}

} // namespace kestrava
