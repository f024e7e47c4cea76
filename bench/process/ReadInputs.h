// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The floors' share of a run's reading: every file after "--read" on the
// command line read whole, as the program reads the pass's channel files.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The index of "--read" in argv, or argc; the files after it are read.
// False, said on standard error, when one cannot be read.
inline bool ReadInputsAfterSwitch(int argc, char** argv, const char* program, int& readSwitch) {
    readSwitch = argc;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--read") == 0) readSwitch = i;
    std::vector<char> input;
    for (int i = readSwitch + 1; i < argc; ++i) {
        const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            std::fprintf(stderr, "%s: %s: %s\n", program, argv[i], std::strerror(errno));
            return false;
        }
        input.resize(static_cast<std::size_t>(info.st_size));
        const bool whole = ::read(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
        ::close(fd);
        if (!whole) {
            std::fprintf(stderr, "%s: %s: short read\n", program, argv[i]);
            return false;
        }
    }
    return true;
}
