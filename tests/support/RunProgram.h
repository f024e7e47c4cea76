// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs one of the build's programs as a user would, through the shell, and
// collects its exit status and output. Every argument is quoted.

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace kestrava::test {

// The lines of a program's output (or of any text), without their line ends.
inline std::vector<std::string> OutputLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct TProgramRun {
    int status = -1;    // exit status, -1 when it did not exit normally
    std::string output; // standard output, and standard error unless sent to a file
};

// environment: "NAME=value ..." put before the program (through env), may be empty.
inline TProgramRun RunProgram(const std::string& program,
                              const std::vector<std::string>& arguments,
                              const std::filesystem::path& errorFile = {},
                              const std::string& environment = {}) {
    std::string command = environment.empty() ? "" : "env " + environment + " ";
    command += ShellQuote(program);
    for (const auto& argument : arguments)
        command += " " + ShellQuote(argument);
    command += errorFile.empty() ? " 2>&1" : " 2>" + ShellQuote(errorFile.string());
    TProgramRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.output.append(buffer.data(), got);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace kestrava::test
