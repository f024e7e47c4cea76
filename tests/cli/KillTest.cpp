// SPDX-License-Identifier: GPL-3.0-or-later
// The kill test: the real program is killed (SIGKILL) at random moments while
// it trims an over-long channel set and while it saves the products. After
// every kill each channel file and each product must be the complete old file
// or the complete new one, the untrimmed data must still exist, and the next
// whole run must leave no temporary file behind.

#include "CliSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace kestrava::test;

namespace {

using TClock = std::chrono::steady_clock;

// One run of bin/kestrava with standard error read line by line; the time
// after the start at which each line came.
class TWatchedRun {
public:
    TWatchedRun(const fs::path& scratch, const std::vector<std::string>& arguments) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            if (text.rfind("DISPLAY=", 0) == 0 || text.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
                text.rfind("HOME=", 0) == 0 || text.rfind("XDG_CONFIG_HOME=", 0) == 0)
                continue;
            environment.push_back(text);
        }
        environment.push_back("HOME=" + scratch.string());
        environment.push_back("XDG_CONFIG_HOME=" + (scratch / "config").string());
        std::vector<std::string> argv = {KestravaProgram()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> argvPointers, envPointers;
        for (auto& text : argv)
            argvPointers.push_back(text.data());
        argvPointers.push_back(nullptr);
        for (auto& text : environment)
            envPointers.push_back(text.data());
        envPointers.push_back(nullptr);
        start_ = TClock::now();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(pipeFds[1], 1);
            ::dup2(pipeFds[1], 2);
            ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        fd_ = pipeFds[0];
    }
    ~TWatchedRun() {
        if (pid_ > 0) Kill();
        if (fd_ >= 0) ::close(fd_);
    }

    // Reads what comes until the run ends or `seconds` after its start.
    void ReadUntil(double seconds) {
        while (fd_ >= 0) {
            const double left = seconds - Elapsed();
            if (left <= 0) return;
            pollfd poll{fd_, POLLIN, 0};
            if (::poll(&poll, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
            for (ssize_t i = 0; i < got; ++i) {
                if (buffer[i] != '\n') {
                    partial_ += buffer[i];
                    continue;
                }
                lines_.push_back({Elapsed(), partial_});
                partial_.clear();
            }
        }
    }
    // Exit status, or -1 when killed.
    int Wait() {
        ReadUntil(1e9);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // When the first line that begins with `text` came; negative when none did.
    double TimeOf(const std::string& text) const {
        for (const auto& line : lines_)
            if (line.text.rfind(text, 0) == 0) return line.time;
        return -1;
    }
    double Elapsed() const { return std::chrono::duration<double>(TClock::now() - start_).count(); }
    std::string Output() const {
        std::string text;
        for (const auto& line : lines_)
            text += line.text + "\n";
        return text;
    }

private:
    struct TLine {
        double time;
        std::string text;
    };
    pid_t pid_ = -1;
    int fd_ = -1;
    TClock::time_point start_;
    std::vector<TLine> lines_;
    std::string partial_;
};

std::map<std::string, std::string> FilesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = ReadText(entry.path());
    return files;
}

} // namespace

TEST(KillTest, EveryFileIsWholeAfterAKillWhileTrimmingOrSaving) {
    const auto scratch = Scratch("kill");
    const auto pristine = scratch / "pristine";
    const auto pass = scratch / "pass";
    const auto out = scratch / "out";
    fs::create_directories(pristine);
    fs::create_directories(out);
    const std::string synthpass = std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava-synthpass";
    const std::string command = ShellQuote(synthpass) +
                                " --overlong --width 392 --height 400 --name pass --out " +
                                ShellQuote(pristine.string()) + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto untrimmed = FilesIn(pristine);
    ASSERT_EQ(untrimmed.size(), 8u); // four channels with their .stat files

    const auto restore = [&] {
        for (const auto& entry : fs::directory_iterator(pass))
            if (entry.path().extension() == ".copy") fs::remove(entry.path());
        for (const auto& [name, bytes] : untrimmed)
            fs::copy_file(pristine / name, pass / name, fs::copy_options::overwrite_existing);
        for (const char* suffix : kProductSuffixes)
            std::ofstream(out / (std::string("pass_64.") + suffix + ".bmp")) << "old " << suffix;
    };
    const std::vector<std::string> arguments = {
        (pass / "pass_64.bmp").string(), "/out=" + out.string(), "-close"};

    // A whole run gives the new files and the times of its stages.
    fs::create_directories(pass);
    restore();
    TWatchedRun whole(scratch, arguments);
    ASSERT_EQ(whole.Wait(), 0) << whole.Output();
    const double trimming = whole.TimeOf("Command-line file: ");
    const double loaded = whole.TimeOf("Source image loaded: ");
    const double firstSaved = whole.TimeOf("Saved ");
    const double end = whole.Elapsed();
    ASSERT_GE(trimming, 0) << whole.Output();
    ASSERT_GT(firstSaved, loaded) << whole.Output();
    const auto trimmed = FilesIn(pass);
    const auto products = FilesIn(out);
    ASSERT_EQ(products.size(), 10u);
    // Every channel of the pass (64, 65, 66, 68) was over-long.
    int trimmedChannels = 0;
    for (const auto& [name, bytes] : untrimmed) {
        const auto copy = name.substr(0, name.size() - 4) + ".copy";
        if (!trimmed.count(copy)) continue;
        ++trimmedChannels;
        ASSERT_EQ(trimmed.at(copy), bytes);
        ASSERT_LT(trimmed.at(name).size(), bytes.size());
    }
    ASSERT_EQ(trimmedChannels, 4);

    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Half the kills while the channel files are trimmed, half while the
    // products are saved (from a little before the first is done).
    const double saving = std::max(loaded, firstSaved - (end - firstSaved) / 9);
    std::uniform_real_distribution<double> duringTrim(trimming, loaded);
    std::uniform_real_distribution<double> duringSave(saving, end);
    constexpr int kTrials = 24;
    int killed = 0, leftTemporaries = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        restore();
        const double at = trial % 2 ? duringSave(random) : duringTrim(random);
        TWatchedRun run(scratch, arguments);
        run.ReadUntil(at);
        run.Kill();
        ++killed;
        SCOPED_TRACE("trial " + std::to_string(trial) + ", killed at " + std::to_string(at) + " s");
        // Channel files: untrimmed or trimmed; the untrimmed data kept.
        const auto channels = FilesIn(pass);
        for (const auto& [name, bytes] : untrimmed) {
            ASSERT_TRUE(channels.count(name)) << name;
            const std::string& now = channels.at(name);
            const auto copy = name.substr(0, name.size() - 4) + ".copy";
            const bool isNew = trimmed.count(copy) && now == trimmed.at(name);
            EXPECT_TRUE(now == bytes || isNew) << name << " is neither the old nor the new file";
            if (channels.count(copy)) {
                EXPECT_EQ(channels.at(copy), bytes) << copy;
            }
            if (isNew) {
                EXPECT_TRUE(channels.count(copy)) << name << " trimmed without its .copy";
            }
        }
        for (const auto& folder : {pass, out})
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path().filename().string().ends_with(".tmp")) ++leftTemporaries;
        // Products: the old or the new file, whole.
        for (const auto& [name, bytes] : products) {
            const std::string now = ReadText(out / name);
            const std::string old = "old " + name.substr(8, name.size() - 8 - 4);
            EXPECT_TRUE(now == bytes || now == old)
                << name << " is neither the old nor the new file";
        }
    }
    EXPECT_EQ(killed, kTrials);
    std::printf("stages at %.3f %.3f %.3f %.3f s; %d temporary files left by the kills\n",
                trimming,
                loaded,
                firstSaved,
                end,
                leftTemporaries);

    // The next whole run removes what the killed ones left and leaves nothing.
    restore();
    TWatchedRun last(scratch, arguments);
    ASSERT_EQ(last.Wait(), 0) << last.Output();
    EXPECT_EQ(FilesIn(out), products);
    auto expected = trimmed;
    EXPECT_EQ(FilesIn(pass), expected);
    for (const auto& folder : {pass, out})
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
}
