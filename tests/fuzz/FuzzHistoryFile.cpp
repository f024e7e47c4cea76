// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the history-file reader: the input is a main file and, after the
// first NUL byte, an update file; the set nearest to a few times is chosen.

#include "orbit/KeplerFinder.h"
#include "orbit/SgpTime.h"
#include "platform/MessageSink.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The static is filled on the first call, so the folders are made once per process and reused by
// later inputs. The process id in the name keeps fuzzers running side by side out of each other's
// files.
std::filesystem::path Folder() {
    static const std::filesystem::path folder = [] {
        const auto path = std::filesystem::temp_directory_path() /
                          ("kestrava-fuzz-history-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path / "Keps" / "Updates");
        return path;
    }();
    return folder;
}

// Truncating drops the previous input's bytes, and the stream closes on return, before the reader
// opens the file.
void Write(const std::filesystem::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrava;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\0');
    const std::filesystem::path folder = Folder();
    // Without a NUL, split is npos and substr takes the whole input. The bytes "ab", NUL, "c" give
    // a main file "ab" and an update file "c".
    Write(folder / "Keps" / "SAT.txt", input.substr(0, split));
    const auto update = folder / "Keps" / "Updates" / "SAT.txt";
    // The folder outlives each input, so an earlier update file must go, or the result would
    // depend on previous inputs.
    if (split == std::string_view::npos)
        std::filesystem::remove(update);
    else
        Write(update, input.substr(split + 1));

    TCollectingMessageSink messages;
    TKeplerContext context;
    context.messages = &messages;
    context.programFolder = folder.string() + "/";
    for (double time : {0.0, EncodeDate(2025, 11, 17), EncodeDate(1999, 1, 1) + 0.5}) {
        const TElementChoice choice =
            ChooseElementSet(context, "SAT", folder.string(), false, time);
        if (choice.found) ElementEpoch(choice.line1);
    }
    return 0;
}
