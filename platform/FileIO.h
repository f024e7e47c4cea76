// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-file reads and crash-safe writes shared by every layer.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

// Largest file ReadWholeFile reads unless told otherwise (no input of the
// program comes near it).
inline constexpr std::uintmax_t kLargestInputFile = std::uintmax_t{1} << 30;

// Reads a whole file; throws std::runtime_error naming the file and the reason
// (missing, a folder, not a regular file, unreadable, larger than maxBytes).
// Only regular files are read, and they are opened without blocking, so that
// a FIFO or a device given as an input fails at once.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path,
                                        std::uintmax_t maxBytes = kLargestInputFile);

// The first `count` bytes of a file (fewer when it is shorter); throws as
// ReadWholeFile.
std::vector<std::uint8_t> ReadFileHead(const std::filesystem::path& path, std::size_t count);

// Writes bytes to path through a temporary file in the same folder that is then
// renamed over the target, so a crash or a full disk leaves either the old or
// the new file, never half of one. Throws std::runtime_error naming the file and
// the reason (a file-size limit, too, when SIGXFSZ is ignored).
void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void WriteFileAtomically(const std::filesystem::path& path, std::string_view text);
// The same for a file made of pieces, one after the other (written straight
// from where they are, without gathering them into one buffer first).
void WriteFileAtomically(const std::filesystem::path& path,
                         std::span<const std::span<const std::uint8_t>> pieces);

// True when a file can be created in folder (and is gone again at once).
bool CanCreateFilesIn(const std::filesystem::path& folder);

// The temporary files of WriteFileAtomically are named
// "." + target name + ".kestrava-" + process id + "-" + 8 hex digits + ".tmp".
// True when fileName (without folder) has that form; pid receives the id.
bool IsWriteTemporaryName(const std::string& fileName, long* pid = nullptr);

// Removes the temporary files that writers killed before they finished left in
// folder: files of the form above whose process no longer runs (or is this one,
// which has no write going on while it calls this). Returns the names removed;
// errors (an unreadable folder, a file that cannot be removed) are skipped.
std::vector<std::filesystem::path> RemoveStaleTemporaryFiles(const std::filesystem::path& folder);

// The lines of a text file, with CR LF or LF line ends and without a UTF-8
// byte-order mark. Throws std::runtime_error as ReadWholeFile.
std::vector<std::string> ReadTextLines(const std::filesystem::path& path,
                                       std::uintmax_t maxBytes = kLargestInputFile);

} // namespace kestrava
