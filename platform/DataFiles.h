// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the program's data files (colour lookup images, outlines, stations,
// land mask) are found: beside the program, as in a build tree or a copied
// folder, then in the installed data folder, share/kestrava beside the
// program's bin/ folder. Never in the current folder.

#include <filesystem>
#include <vector>

namespace kestrava {

// The installed data folder of a program in programFolder (../share/kestrava
// from it, normalised).
std::filesystem::path InstalledDataFolder(const std::filesystem::path& programFolder);

// The folders searched for data files, in order: programFolder, then its
// installed data folder.
std::vector<std::filesystem::path> DataFolders(const std::filesystem::path& programFolder);

// The first regular file named `name` (a bare file name) in
// DataFolders(programFolder); programFolder / name when there is none, so that
// a message names the place where the file belongs.
std::filesystem::path FindDataFile(const std::filesystem::path& programFolder,
                                   const std::filesystem::path& name);

} // namespace kestrava
