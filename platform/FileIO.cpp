// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileIO.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace kestrava {

namespace {

std::runtime_error FileError(const std::filesystem::path& path, const std::string& what) {
    return std::runtime_error(path.string() + ": " + what);
}

// An open descriptor of a regular file, closed when it goes. Opened without
// blocking, so that a FIFO or a device named as an input is refused at once
// instead of waiting for a writer.
class TRegularFile {
public:
    explicit TRegularFile(const std::filesystem::path& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            const int error = errno;
            if (error == EISDIR) throw FileError(path, "is a folder, not a file");
            throw FileError(path, std::strerror(error));
        }
        struct stat info {};
        if (::fstat(fd_, &info) != 0) {
            const int error = errno;
            ::close(fd_);
            throw FileError(path, std::strerror(error));
        }
        if (S_ISDIR(info.st_mode)) {
            ::close(fd_);
            throw FileError(path, "is a folder, not a file");
        }
        if (!S_ISREG(info.st_mode)) {
            ::close(fd_);
            throw FileError(path, "is not a regular file");
        }
        size_ = static_cast<std::uintmax_t>(info.st_size);
    }
    ~TRegularFile() { ::close(fd_); }
    TRegularFile(const TRegularFile&) = delete;
    TRegularFile& operator=(const TRegularFile&) = delete;

    std::uintmax_t Size() const { return size_; }

    // Reads up to count bytes into to; fewer only at the end of the file.
    std::size_t Read(std::uint8_t* to, std::size_t count, const std::filesystem::path& path) {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t got = ::read(fd_, to + done, count - done);
            if (got < 0) {
                if (errno == EINTR) continue;
                throw FileError(path, std::string("read error: ") + std::strerror(errno));
            }
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

private:
    int fd_ = -1;
    std::uintmax_t size_ = 0;
};

constexpr const char* kTemporaryMark = ".kestrava-";

} // namespace

std::vector<std::uint8_t> ReadFileHead(const std::filesystem::path& path, std::size_t count) {
    TRegularFile file(path);
    std::vector<std::uint8_t> bytes(count);
    bytes.resize(file.Read(bytes.data(), bytes.size(), path));
    return bytes;
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path,
                                        std::uintmax_t maxBytes) {
    TRegularFile file(path);
    const auto refuse = [&] {
        return FileError(path,
                         "is larger than " + std::to_string(maxBytes) +
                             " bytes, more than any file of its kind can be; not read");
    };
    if (file.Size() > maxBytes) throw refuse();
    // One read of the size the file has, then whatever it grew by meanwhile,
    // never more than the limit.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size()));
    bytes.resize(file.Read(bytes.data(), bytes.size(), path));
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const std::size_t got = file.Read(buffer, sizeof buffer, path);
        if (got == 0) break;
        if (bytes.size() + got > maxBytes) throw refuse();
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

namespace {

// Creates a new temporary file for target beside it (the name
// IsWriteTemporaryName knows); -1 with errno set when that fails.
int CreateTemporaryFor(const std::filesystem::path& target, std::filesystem::path& temp) {
    const auto folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::random_device seed;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char suffix[64];
        std::snprintf(suffix,
                      sizeof suffix,
                      "%s%ld-%08x.tmp",
                      kTemporaryMark,
                      static_cast<long>(::getpid()),
                      static_cast<unsigned>(seed()));
        temp = folder / ("." + target.filename().string() + suffix);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    return fd;
}

} // namespace

void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const std::span<const std::uint8_t> pieces[1] = {bytes};
    WriteFileAtomically(path, std::span<const std::span<const std::uint8_t>>(pieces));
}

void WriteFileAtomically(const std::filesystem::path& path,
                         std::span<const std::span<const std::uint8_t>> pieces) {
    // A name of our own beside the target: rename() is atomic within a folder.
    std::filesystem::path temp;
    const int fd = CreateTemporaryFor(path, temp);
    if (fd < 0) throw FileError(path, std::string("cannot create file: ") + std::strerror(errno));

    // Up to kPiecesPerCall pieces a call; `first` is the next piece to write
    // and `done` the bytes of it already written.
    constexpr std::size_t kPiecesPerCall = 1024; // IOV_MAX on Linux
    std::size_t first = 0;
    std::size_t done = 0;
    while (first < pieces.size()) {
        if (done == pieces[first].size()) {
            ++first;
            done = 0;
            continue;
        }
        iovec vectors[kPiecesPerCall];
        int count = 0;
        for (std::size_t i = first; i < pieces.size() && count < static_cast<int>(kPiecesPerCall);
             ++i) {
            const std::size_t skip = i == first ? done : 0;
            vectors[count].iov_base = const_cast<std::uint8_t*>(pieces[i].data() + skip);
            vectors[count].iov_len = pieces[i].size() - skip;
            ++count;
        }
        const ssize_t wrote = ::writev(fd, vectors, count);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            if (error == EFBIG)
                throw FileError(path,
                                "write failed: the file would exceed the file-size limit of "
                                "this process (" +
                                    std::string(std::strerror(error)) + ")");
            throw FileError(path, std::string("write failed: ") + std::strerror(error));
        }
        for (auto left = static_cast<std::size_t>(wrote); left > 0;) {
            const std::size_t step = std::min(left, pieces[first].size() - done);
            done += step;
            left -= step;
            if (done == pieces[first].size()) {
                ++first;
                done = 0;
            }
        }
    }
    // No fsync: the rename already guarantees that readers see the old file or
    // the whole new one, and forcing every product to the disk would cost more
    // than writing it.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throw FileError(path, std::string("write failed: ") + std::strerror(error));
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        throw FileError(path, std::string("cannot replace file: ") + std::strerror(error));
    }
}

void WriteFileAtomically(const std::filesystem::path& path, std::string_view text) {
    WriteFileAtomically(path,
                        std::span<const std::uint8_t>(
                            reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool CanCreateFilesIn(const std::filesystem::path& folder) {
    // An unnamed file where the file system offers one: a kill leaves nothing.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    std::filesystem::path temp;
    fd = CreateTemporaryFor(folder / "$writable", temp);
    if (fd < 0) return false;
    ::close(fd);
    return ::unlink(temp.c_str()) == 0;
}

bool IsWriteTemporaryName(const std::string& fileName, long* pid) {
    // "." + target + ".kestrava-" + digits + "-" + 8 hex + ".tmp", target not empty.
    constexpr std::string_view kEnd = ".tmp";
    const std::string_view name(fileName);
    if (name.size() < 1 + 1 + kEnd.size() || name.front() != '.' || !name.ends_with(kEnd))
        return false;
    const std::string_view stem = name.substr(0, name.size() - kEnd.size());
    const auto dash = stem.rfind('-');
    if (dash == std::string_view::npos || stem.size() - dash - 1 != 8) return false;
    for (char c : stem.substr(dash + 1))
        if (!std::isxdigit(static_cast<unsigned char>(c)) ||
            std::isupper(static_cast<unsigned char>(c)))
            return false;
    const auto mark = stem.rfind(kTemporaryMark, dash);
    if (mark == std::string_view::npos || mark < 2) return false;
    const std::string_view digits =
        stem.substr(mark + std::string_view(kTemporaryMark).size(),
                    dash - mark - std::string_view(kTemporaryMark).size());
    if (digits.empty() || digits.size() > 10) return false;
    long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (pid) *pid = value;
    return true;
}

std::vector<std::filesystem::path> RemoveStaleTemporaryFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> removed;
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder, ec), end;
    for (; !ec && entries != end; entries.increment(ec)) {
        long pid = 0;
        const auto& entry = *entries;
        if (!IsWriteTemporaryName(entry.path().filename().string(), &pid)) continue;
        std::error_code typeError;
        if (!entry.is_regular_file(typeError) || entry.is_symlink(typeError)) continue;
        // A writer that still runs may be about to rename its file: keep that.
        const bool running = pid != static_cast<long>(::getpid()) && pid > 0 &&
                             pid <= std::numeric_limits<pid_t>::max() &&
                             (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
        if (running) continue;
        if (::unlink(entry.path().c_str()) == 0) removed.push_back(entry.path());
    }
    return removed;
}

std::vector<std::string> ReadTextLines(const std::filesystem::path& path,
                                       std::uintmax_t maxBytes) {
    const auto bytes = ReadWholeFile(path, maxBytes);
    std::size_t start = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) start = 3;
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = start; i < bytes.size(); ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(std::move(line));
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) {
        if (line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace kestrava
