// SPDX-License-Identifier: GPL-3.0-or-later
// kestrava-bench-jpeg-floor OUT_FOLDER PICTURE.bmp... [--read INPUT...]: the
// JPEG floor of an unattended run, in one process: reads every INPUT whole
// (the pass's channel files), loads the pictures, then encodes each with
// libjpeg-turbo alone (quality 92, the program's settings: 24-bit rows as
// BGR, 8-bit ones as grey) into memory and writes it with one write. Prints
// the time the encoder alone took on standard error.

#include "bench/process/ReadInputs.h"
#include "imaging/ExtBitmap.h"

#include <jpeglib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<unsigned char> Encode(const kestrava::TExtBitmap& image) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    const bool grey = image.PixelFormat() == kestrava::TPixelFormat::pf8bit;
    cinfo.image_width = static_cast<JDIMENSION>(image.Width());
    cinfo.image_height = static_cast<JDIMENSION>(image.Height());
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 92, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPLE*>(image.ScanLine(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<unsigned char> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kestrava-bench-jpeg-floor OUT_FOLDER PICTURE.bmp... [--read INPUT...]\n");
        return 2;
    }
    int last = argc;
    if (!ReadInputsAfterSwitch(argc, argv, "kestrava-bench-jpeg-floor", last)) return 1;
    std::vector<kestrava::TExtBitmap> pictures;
    for (int i = 2; i < last; ++i) {
        pictures.emplace_back();
        pictures.back().LoadFromFile(argv[i]);
    }
    std::chrono::steady_clock::duration encoding{};
    for (int i = 2; i < last; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<unsigned char> bytes = Encode(pictures[static_cast<std::size_t>(i - 2)]);
        encoding += std::chrono::steady_clock::now() - start;
        std::string name = argv[i];
        name = name.substr(name.rfind('/') + 1);
        name = std::string(argv[1]) + "/" + name.substr(0, name.size() - 4) + ".jpg";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            ::close(fd) != 0)
            return 1;
    }
    std::fprintf(stderr, "encoder %.6f\n", std::chrono::duration<double>(encoding).count());
    return 0;
}
