// SPDX-License-Identifier: GPL-3.0-or-later
// Channel files of sizes no pass has, and channels of different widths: the
// unattended run refuses the pass (status 1), names each channel with its
// size, saves nothing and leaves the products of an earlier run as they were.
// A 1 x 400000 channel once made the run allocate 5.6 GB (the geometry-
// corrected pictures are 2896 columns wide) and, under a memory limit, abort.

#include "CliSupport.h"

#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrava;
using namespace kestrava::test;

namespace {

void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// An 8-bit grey BMP of width x height pixels written byte by byte, so that
// sizes the program's own writer would not make can be made too.
void WriteGreyBmp(const fs::path& file, int width, int height) {
    const std::size_t stride = (static_cast<std::size_t>(width) + 3) / 4 * 4;
    const std::size_t offset = 14 + 40 + 1024;
    std::vector<std::uint8_t> bytes(offset + stride * static_cast<std::size_t>(height), 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    Put32(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
    Put32(bytes, 10, static_cast<std::uint32_t>(offset));
    Put32(bytes, 14, 40);
    Put32(bytes, 18, static_cast<std::uint32_t>(width));
    Put32(bytes, 22, static_cast<std::uint32_t>(height));
    bytes[26] = 1;
    bytes[28] = 8;
    Put32(bytes, 46, 256);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            bytes[54 + 4 * static_cast<std::size_t>(i) + static_cast<std::size_t>(c)] =
                static_cast<std::uint8_t>(i);
    for (std::size_t i = offset; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(40 + i % 97);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    std::ofstream(fs::path(file).replace_extension(".stat")) << "09:30:00.000\n\n0.1538925\n";
}

struct TSize {
    int width, height;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

} // namespace

TEST(ChannelSizesRun, ChannelsOfNoPassSizeAreRefusedByNameAndNothingIsOverwritten) {
    const TSize good{64, 40};
    struct Row {
        const char* why;
        TSize c64, c65, c68;
        std::vector<std::string> said; // in the output, each
    } rows[] = {
        {"no column", {0, 40}, {0, 40}, {0, 40}, {"channel 64 (pass_64.bmp) is 0 x 0 pixels"}},
        {"one pixel each",
         {1, 1},
         {1, 1},
         {1, 1},
         {"Not a picture of a pass: channel 64 (pass_64.bmp) is 1 x 1 pixels",
          "(a channel has 8 to 4096 columns and 8 to 16384 lines)"}},
        {"3 x 3 each", {3, 3}, {3, 3}, {3, 3}, {"channel 68 (pass_68.bmp) is 3 x 3 pixels"}},
        {"two lines each",
         {64, 2},
         {64, 2},
         {64, 2},
         {"channel 65 (pass_65.bmp) is 64 x 2 pixels"}},
        {"one damaged channel beside good ones",
         good,
         {64, 5},
         good,
         {"Not a picture of a pass: channel 65 (pass_65.bmp) is 64 x 5 pixels"}},
        {"a 1 x 400000 channel 65",
         good,
         {1, 400000},
         good,
         {"channel 65 (pass_65.bmp) is 1 x 400000 pixels"}},
        {"channels of different widths",
         good,
         {48, 40},
         good,
         {"Channels of different widths, not of one pass: channel 64 (pass_64.bmp) is 64 x 40 "
          "pixels, channel 65 (pass_65.bmp) is 48 x 40 pixels, channel 68 (pass_68.bmp) is 64 x "
          "40 pixels"}},
        {"wider than any scanner picture",
         {5000, 8},
         {5000, 8},
         {5000, 8},
         {"channel 64 (pass_64.bmp) is 5000 x 8 pixels"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const fs::path scratch = Scratch("channel-sizes");
        WriteGreyBmp(scratch / "pass_64.bmp", row.c64.width, row.c64.height);
        WriteGreyBmp(scratch / "pass_65.bmp", row.c65.width, row.c65.height);
        WriteGreyBmp(scratch / "pass_68.bmp", row.c68.width, row.c68.height);
        // A product of an earlier run, which a refused pass must not touch.
        const fs::path earlier = scratch / "pass_64.RGB122.bmp";
        std::ofstream(earlier) << "earlier product";
        const int files = CountFiles(scratch);

        // The geometry correction on, as it makes the largest pictures, and
        // (without the sanitizer, which reserves more) an address-space limit
        // far below what the 1 x 400000 channel once took.
        WriteSettings(scratch, "CorrectGeometry=1\n");
        std::vector<std::string> arguments = {(scratch / "pass_64.bmp").string(), "-close"};
        std::string program = KestravaProgram();
        if (!kSanitized) {
            arguments.insert(arguments.begin(), {"--as=3000000000", program});
            program = "prlimit";
        }
        const TRun run = RunKestrava(scratch, arguments, program);
        EXPECT_EQ(run.status, 1) << run.output;
        for (const std::string& text : row.said)
            EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
        EXPECT_EQ(ReadText(earlier), "earlier product");
        EXPECT_EQ(CountFiles(scratch), files) << run.output;
    }
}
