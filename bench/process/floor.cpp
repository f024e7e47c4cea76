// SPDX-License-Identifier: GPL-3.0-or-later
// kestrava-bench-floor OUT_FOLDER FILE... [--read INPUT...]: the least an
// unattended run must do to leave its products behind. Reads every INPUT
// whole (the pass's channel files, as a run must), then for each FILE writes
// OUT_FOLDER/<its name> with as many bytes as FILE has, in one write() from
// one buffer that is allocated and filled once (file contents do not change
// what a write costs).

#include "bench/process/ReadInputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kestrava-bench-floor OUT_FOLDER FILE...\n");
        return 2;
    }
    std::vector<std::pair<std::string, std::size_t>> files;
    std::size_t largest = 0;
    int last = argc;
    if (!ReadInputsAfterSwitch(argc, argv, "kestrava-bench-floor", last)) return 1;
    for (int i = 2; i < last; ++i) {
        struct stat info {};
        if (::stat(argv[i], &info) != 0) {
            std::fprintf(stderr, "kestrava-bench-floor: %s: %s\n", argv[i], std::strerror(errno));
            return 1;
        }
        const std::string name = argv[i];
        const std::size_t slash = name.rfind('/');
        const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
        const auto size = static_cast<std::size_t>(info.st_size);
        files.emplace_back(std::string(argv[1]) + "/" + base, size);
        largest = std::max(largest, size);
    }
    std::vector<char> buffer(largest, 'k');
    for (const auto& [path, size] : files) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, buffer.data(), size) != static_cast<ssize_t>(size) ||
            ::close(fd) != 0) {
            std::fprintf(stderr, "kestrava-bench-floor: %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
