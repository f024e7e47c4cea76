#include "platform/FileIO.h"

#include "platform/SettingsStore.h"

#include <chrono>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kestrava;

namespace {

// Under the build's scratch folder, so that runs by different users (and
// builds) do not meet in one shared folder.
fs::path FreshFolder(const std::string& name) {
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    auto folder = (root ? fs::path(root) : fs::temp_directory_path()) / ("kestrava-platform-" + name);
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
    std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBFone\r\ntwo\nthree";
    EXPECT_EQ(ReadTextLines(file), (std::vector<std::string>{"one", "two", "three"}));
}

TEST(FileIO, SpecialFilesAreRefusedAtOnceAndLargeFilesByTheirSize) {
    const auto folder = FreshFolder("special");
    const auto fifo = folder / "channel_64.bmp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto zero = folder / "zero.stat";
    fs::create_symlink("/dev/zero", zero);
    for (const auto& path : {fifo, zero}) {
        SCOPED_TRACE(path.string());
        // Run on a thread of its own, so that a read that blocks fails the test
        // instead of hanging it (a writer then releases the FIFO).
        auto done = std::make_shared<std::promise<std::string>>();
        std::thread([done, path] {
            try {
                ReadWholeFile(path, 1 << 20);
                done->set_value("read");
            } catch (const std::exception& e) {
                done->set_value(e.what());
            }
        }).detach();
        auto result = done->get_future();
        if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the read blocked";
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
            result.wait();
            continue;
        }
        EXPECT_EQ(result.get(), path.string() + ": is not a regular file");
        EXPECT_THROW(ReadTextLines(path), std::runtime_error);
        EXPECT_THROW(ReadFileHead(path, 64), std::runtime_error);
    }

    const auto big = folder / "big.txt";
    WriteFileAtomically(big, std::string_view("0123456789"));
    EXPECT_EQ(ReadWholeFile(big, 10).size(), 10u);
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
    EXPECT_TRUE(store.KeyExists("\\software\\quarrix\\KESTRAVA"));
    // A string where an integer is expected reads as absent, as a value of the wrong type.
    EXPECT_FALSE(store.ReadInteger("\\Software\\Quarrix\\Kestrava", "HistoStrengthIR"));
    store.failWrites = true;
    EXPECT_FALSE(store.WriteInteger("\\Software\\Quarrix\\Kestrava", "Sharpening", 1));
    EXPECT_FALSE(store.ValueExists("\\Software\\Quarrix\\Kestrava", "Sharpening"));
}
