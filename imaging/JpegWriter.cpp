// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/JpegWriter.h"

#include "platform/FileIO.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
// Its error codes, after it.
#include <jerror.h>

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

// The encoder writes straight into a byte vector that grows by doubling,
// from a first guess at the file's size: no copy of the bytes afterwards, and
// a vector kept from one picture to the next reuses its memory (its size is
// what it holds room for; the file is its first `used` bytes).
struct TVectorDestination {
    jpeg_destination_mgr base;
    std::vector<std::uint8_t>* bytes;
    std::size_t firstSize;
    std::size_t used;
};

// No exception may cross the library's frames: a failure to grow is the
// library's own out-of-memory error (which jumps back to Compress).
bool Resize(std::vector<std::uint8_t>& bytes, std::size_t size) noexcept {
    try {
        bytes.resize(size);
        return true;
    } catch (...) {
        return false;
    }
}

void OutOfMemory(j_compress_ptr cinfo) {
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    cinfo->err->msg_parm.i[0] = 0;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
}

extern "C" void VectorInit(j_compress_ptr cinfo) {
    auto* destination = reinterpret_cast<TVectorDestination*>(cinfo->dest);
    if (destination->bytes->size() < destination->firstSize &&
        !Resize(*destination->bytes, destination->firstSize))
        OutOfMemory(cinfo);
    destination->base.next_output_byte = destination->bytes->data();
    destination->base.free_in_buffer = destination->bytes->size();
}

extern "C" boolean VectorGrow(j_compress_ptr cinfo) {
    auto* destination = reinterpret_cast<TVectorDestination*>(cinfo->dest);
    // Called when the whole buffer is full.
    const std::size_t used = destination->bytes->size();
    if (!Resize(*destination->bytes, 2 * used)) OutOfMemory(cinfo);
    destination->base.next_output_byte = destination->bytes->data() + used;
    destination->base.free_in_buffer = destination->bytes->size() - used;
    return TRUE;
}

extern "C" void VectorTerm(j_compress_ptr cinfo) {
    auto* destination = reinterpret_cast<TVectorDestination*>(cinfo->dest);
    destination->used = destination->bytes->size() - destination->base.free_in_buffer;
}

struct TCompressJob {
    const TExtBitmap* image = nullptr;
    int quality = 92;
    const std::string* comment = nullptr;
    bool greyOutput = false;          // one grey channel out (8-bit sources only)
    std::uint8_t* spareRow = nullptr; // 3 x Width bytes when an 8-bit image goes out as colour
};

// Each grey byte three times (B = G = R): four pixels (three words) at a
// time, as byte stores would be three times as many.
void GreyToColour(const std::uint8_t* in, std::uint8_t* out, std::size_t width) {
    std::size_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 4 <= width; x += 4) {
            std::uint32_t g;
            std::memcpy(&g, in + x, 4);
            const std::uint32_t g0 = g & 0xFF, g1 = g >> 8 & 0xFF, g2 = g >> 16 & 0xFF,
                                g3 = g >> 24;
            const std::uint32_t w0 = g0 * 0x010101u | g1 << 24;
            const std::uint32_t w1 = g1 * 0x0101u | g2 * 0x01010000u;
            const std::uint32_t w2 = g2 | g3 * 0x01010100u;
            std::memcpy(out + 3 * x, &w0, 4);
            std::memcpy(out + 3 * x + 4, &w1, 4);
            std::memcpy(out + 3 * x + 8, &w2, 4);
        }
    }
    for (; x < width; ++x)
        out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
}

// Encodes into the first `used` bytes of bytes (which keep their size when it
// is large enough). Returns false with the library's message in reason
// (JMSG_LENGTH_MAX bytes) on failure.
bool Compress(const TCompressJob& job,
              std::vector<std::uint8_t>& bytes,
              std::size_t& used,
              char* reason) {
    jpeg_compress_struct cinfo;
    TVectorDestination destination{};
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
    const TExtBitmap& image = *job.image;
    destination.base.init_destination = VectorInit;
    destination.base.empty_output_buffer = VectorGrow;
    destination.base.term_destination = VectorTerm;
    destination.bytes = &bytes;
    // About a bit per pixel at the qualities used; at least 64 KiB.
    destination.firstSize = std::max<std::size_t>(std::size_t{1} << 16,
                                                  static_cast<std::size_t>(image.Width()) *
                                                      static_cast<std::size_t>(image.Height()) / 8);
    cinfo.dest = &destination.base;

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
            GreyToColour(image.ScanLine(y), job.spareRow, width);
            row = job.spareRow;
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    used = destination.used;
    return true;
}

} // namespace

namespace {

// The JPEG bytes into the first bytes of bytes; returns how many.
std::size_t EncodeJpegInto(std::vector<std::uint8_t>& bytes,
                           const TExtBitmap& image,
                           int quality,
                           const std::string& comment,
                           bool greyscale) {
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

    char reason[JMSG_LENGTH_MAX] = {};
    std::size_t used = 0;
    if (!Compress(job, bytes, used, reason)) {
        bytes.clear();
        throw EJpegWriteError(std::string("JPEG encoder: ") + reason);
    }
    return used;
}

} // namespace

std::vector<std::uint8_t>
EncodeJpeg(const TExtBitmap& image, int quality, const std::string& comment, bool greyscale) {
    std::vector<std::uint8_t> bytes;
    bytes.resize(EncodeJpegInto(bytes, image, quality, comment, greyscale));
    return bytes;
}

bool SaveJpeg(const TExtBitmap& image,
              const std::filesystem::path& path,
              int quality,
              const std::string& comment,
              bool greyscale) {
    if (image.Empty()) return false;
    // The bytes of the picture before: a run's products are all about as
    // large, so the memory is there already.
    thread_local std::vector<std::uint8_t> bytes;
    try {
        const std::size_t used = EncodeJpegInto(bytes, image, quality, comment, greyscale);
        WriteFileAtomically(path, std::span<const std::uint8_t>(bytes.data(), used));
    } catch (const EJpegWriteError& e) {
        throw EJpegWriteError(path.string() + ": " + e.Reason());
    } catch (const std::exception& e) {
        // WriteFileAtomically names the file already.
        throw EJpegWriteError(e.what());
    }
    return true;
}

} // namespace kestrava
