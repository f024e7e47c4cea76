// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileIO.h"

#include "platform/SettingsStore.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kestrava;

namespace {

// Under the build's scratch folder, so that runs by different users (and
// builds) do not meet in one shared folder.
fs::path FreshFolder(const std::string& name) {
    // The system's temporary folder serves only when the variable is not set, as when the program
    // is started by hand.
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    auto folder = (root ? fs::path(root) : fs::temp_directory_path()) / ("kestrava-platform-" + name);
    // Clear what an earlier run left: several tests count the folder's entries and would count old
    // files too.
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

} // namespace

TEST(FileIO, AtomicWriteReplacesAndLeavesNoTemporary) {
    const auto folder = FreshFolder("atomic");
    const auto target = folder / "a.bin";
    WriteFileAtomically(target, std::string_view("old"));
    WriteFileAtomically(target, std::string_view("new contents"));
    const auto bytes = ReadWholeFile(target);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new contents");
    // One entry means the target alone; the iterator leaves out "." and "..", and a temporary file
    // would make it 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(FileIO, PiecesAreWrittenInOrderAsOneFile) {
    const auto folder = FreshFolder("pieces");
    // More pieces than one system call takes, some of them empty.
    std::vector<std::vector<std::uint8_t>> parts;
    std::vector<std::uint8_t> expected;
    // Sizes go round 0 to 6 bytes, so 372 of the 2600 pieces are empty. Linux takes at most 1024
    // pieces in one call, so at least three calls are needed if the empty ones are passed on. The
    // byte value changes from piece to piece, which shows a wrong order.
    for (int i = 0; i < 2600; ++i) {
        parts.emplace_back(static_cast<std::size_t>(i % 7), static_cast<std::uint8_t>(i));
        expected.insert(expected.end(), parts.back().begin(), parts.back().end());
    }
    // The spans only point into parts, which must stay alive and unchanged until the write is
    // done.
    std::vector<std::span<const std::uint8_t>> pieces(parts.begin(), parts.end());
    WriteFileAtomically(folder / "a.bin", "old");
    WriteFileAtomically(folder / "a.bin", pieces);
    EXPECT_EQ(ReadWholeFile(folder / "a.bin"), expected);
    // An empty list still replaces the file, with one of no bytes. The type is spelled out to pick
    // the overload for pieces.
    WriteFileAtomically(folder / "a.bin", std::span<const std::span<const std::uint8_t>>());
    EXPECT_TRUE(ReadWholeFile(folder / "a.bin").empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(FileIO, FailedWriteKeepsTheEarlierFile) {
    const auto folder = FreshFolder("failed");
    const auto target = folder / "keep.txt";
    WriteFileAtomically(target, std::string_view("precious"));
    // A folder in the way of the rename: the write must fail and keep nothing half-done.
    EXPECT_THROW(WriteFileAtomically(folder / "missing" / "x.txt", std::string_view("y")),
                 std::runtime_error);
    const auto bytes = ReadWholeFile(target);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "precious");
}

TEST(FileIO, ReadErrorsNameTheFile) {
    const auto folder = FreshFolder("read");
    try {
        ReadWholeFile(folder / "absent.bmp");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("absent.bmp"), std::string::npos);
    }
    EXPECT_THROW(ReadWholeFile(folder), std::runtime_error); // a folder
}

TEST(FileIO, TextLinesStripBomAndCarriageReturns) {
    const auto folder = FreshFolder("lines");
    const auto file = folder / "t.txt";
    // The unnamed stream closes at the end of the statement, so the text is on disk before it is
    // read. Binary mode keeps the "\r\n" as written. A hex escape takes every hex digit after it:
    // a first word starting with a to f would be swallowed by "\xBF".
    std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBFone\r\ntwo\nthree";
    EXPECT_EQ(ReadTextLines(file), (std::vector<std::string>{"one", "two", "three"}));
}

TEST(FileIO, SpecialFilesAreRefusedAtOnceAndLargeFilesByTheirSize) {
    const auto folder = FreshFolder("special");
    const auto fifo = folder / "channel_64.bmp";
    // Opening a FIFO for reading normally waits for a writer, and none comes here; /dev/zero opens
    // at once but never ends. Both must be refused by their type, before any read.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto zero = folder / "zero.stat";
    // The link is followed: what counts is the device behind it, while the message names the path
    // that was asked for.
    fs::create_symlink("/dev/zero", zero);
    for (const auto& path : {fifo, zero}) {
        SCOPED_TRACE(path.string());
        // Run on a thread of its own, so that a read that blocks fails the test
        // instead of hanging it (a writer then releases the FIFO).
        auto done = std::make_shared<std::promise<std::string>>();
        // The thread is detached and may outlive this turn of the loop, so it holds its own copy
        // of the path and a share of the promise.
        std::thread([done, path] {
            try {
                ReadWholeFile(path, 1 << 20);
                done->set_value("read");
            } catch (const std::exception& e) {
                // The error text travels through the promise as an ordinary value, since an
                // exception leaving the thread would end the whole program.
                done->set_value(e.what());
            }
        }).detach();
        auto result = done->get_future();
        if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Opening the FIFO for writing releases a reader stuck in its open, and the close
            // gives it the end of the file. With O_NONBLOCK the open fails at once when there is
            // no reader, instead of blocking the test itself.
            ADD_FAILURE() << "the read blocked";
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
            result.wait();
            continue;
        }
        EXPECT_EQ(result.get(), path.string() + ": is not a regular file");
        // These two run on the test's own thread. They are reached only when the read above came
        // back in time, because the blocked case goes on to the next path.
        EXPECT_THROW(ReadTextLines(path), std::runtime_error);
        EXPECT_THROW(ReadFileHead(path, 64), std::runtime_error);
    }

    const auto big = folder / "big.txt";
    WriteFileAtomically(big, std::string_view("0123456789"));
    // The limit is inclusive: 10 bytes pass a limit of 10, and a limit of 9 refuses them.
    EXPECT_EQ(ReadWholeFile(big, 10).size(), 10u);
    // Here the number is a length to take and not a limit, so a longer file is no error.
    EXPECT_EQ(ReadFileHead(big, 4).size(), 4u);
    try {
        ReadWholeFile(big, 9);
        ADD_FAILURE() << "a file over the limit was read";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  big.string() +
                      ": is larger than 9 bytes, more than any file of its kind can be; not read");
    }
}

TEST(MemorySettingsStore, TypedValuesAndCaseInsensitiveKeys) {
    TMemorySettingsStore store;
    EXPECT_FALSE(store.KeyExists("\\Software\\Quarrix\\Kestrava"));
    EXPECT_TRUE(store.WriteString("\\Software\\Quarrix\\Kestrava", "HistoStrengthIR", "x"));
    // The key came into being with the first value written to it, and is found again in another
    // mix of cases.
    EXPECT_TRUE(store.KeyExists("\\software\\quarrix\\KESTRAVA"));
    // A string where an integer is expected reads as absent, as a value of the wrong type.
    EXPECT_FALSE(store.ReadInteger("\\Software\\Quarrix\\Kestrava", "HistoStrengthIR"));
    // Makes the store act like one that cannot be written: the call returns false and no value
    // appears.
    store.failWrites = true;
    EXPECT_FALSE(store.WriteInteger("\\Software\\Quarrix\\Kestrava", "Sharpening", 1));
    EXPECT_FALSE(store.ValueExists("\\Software\\Quarrix\\Kestrava", "Sharpening"));
}

TEST(FileIO, StaleTemporaryFilesOfDeadWritersAreRemovedAndNothingElse) {
    // Fault: writers killed while saving left their temporary files behind.
    const auto folder = FreshFolder("stale");
    // The number in the name is the writer's process id. This one is far above Linux's highest,
    // 4194304, so no process can have it.
    const std::string dead = ".pass_64.RGB122.bmp.kestrava-2147483000-0123abcd.tmp"; // no such pid
    // The test's own id counts as stale, because this process has no write under way. A new
    // process can be given the id of a dead writer, so being alive is not enough to keep a file.
    const std::string mine =
        ".x.bmp.kestrava-" + std::to_string(::getpid()) + "-ffffffff.tmp"; // no write going on
    const std::string running = ".x.bmp.kestrava-1-00000000.tmp";          // init always runs
    // Each name misses the form in some way: no leading dot, no target name, upper-case or too few
    // hex digits, a letter in the process id, or something after ".tmp".
    const char* users[] = {".pass_64.bmp.0123abcd.tmp",                    // other programs' names
                           "pass_64.kestrava-12-0123abcd.tmp",
                           ".kestrava-12-0123abcd.tmp",
                           ".x.kestrava-12-0123ABCD.tmp",
                           ".x.kestrava-12-0123abc.tmp",
                           ".x.kestrava-1a-0123abcd.tmp",
                           ".x.kestrava-12-0123abcd.tmp.bmp",
                           "notes.tmp"};
    for (const auto& name : {dead, mine, running})
        std::ofstream(folder / name) << "part";
    for (const char* name : users)
        std::ofstream(folder / name) << "user";
    // Its name has the right form and a dead process id, so only its being a folder keeps it.
    fs::create_directory(folder / ".d.kestrava-2147483001-00000000.tmp"); // a folder: kept
    const auto removed = RemoveStaleTemporaryFiles(folder);
    // Exactly the dead writer's file and the test's own; the checks below say which ones stay.
    EXPECT_EQ(removed.size(), 2u);
    EXPECT_FALSE(fs::exists(folder / dead));
    EXPECT_FALSE(fs::exists(folder / mine));
    EXPECT_TRUE(fs::exists(folder / running));
    for (const char* name : users)
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::exists(folder / ".d.kestrava-2147483001-00000000.tmp"));
    // A folder that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(RemoveStaleTemporaryFiles(folder / "absent").empty());

    // The writer's own temporary names have this form.
    long pid = 0;
    // Ties the sample names above to the program's own test for them, which also hands back the
    // process id.
    EXPECT_TRUE(IsWriteTemporaryName(dead, &pid));
    EXPECT_EQ(pid, 2147483000);
}

TEST(FileIO, AFileSizeLimitIsAFailedWriteThatKeepsTheOldFile) {
    // Fault: a file-size limit killed the program through SIGXFSZ, half-way
    // through a temporary file.
    const auto folder = FreshFolder("fsize");
    const auto target = folder / "big.bin";
    WriteFileAtomically(target, std::string_view("old"));
    // The limit is set in a child process, since a lowered hard limit cannot in general be raised
    // again and would hit the later tests.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The signal's default action ends the process. Ignored, it lets the write fail with an
        // error code that can become an exception.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit in bytes. The 10000 bytes written below pass it part of the way
        // through, so a partial temporary file exists when the error comes.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            WriteFileAtomically(target, std::string(10000, 'x'));
            ::_exit(2);
        } catch (const std::runtime_error& e) {
            // The child reports by exit code: 0 for the expected message, 3 for another one, 2 if
            // the write went through. It leaves by _exit, so that it neither runs the test
            // program's exit handlers nor flushes output buffers copied from the parent.
            const std::string what = e.what();
            ::_exit(what.find("file-size limit") != std::string::npos &&
                            what.find("big.bin") != std::string::npos
                        ? 0
                        : 3);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Must come before the exit code is read, which has a meaning only after a normal exit.
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const auto bytes = ReadWholeFile(target);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old");
    // The writer that failed has also removed its partial temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}
