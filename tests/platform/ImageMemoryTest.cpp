// SPDX-License-Identifier: GPL-3.0-or-later
// Image memory: freed image-sized blocks stay in the process, and large
// blocks are marked for transparent huge pages.

#include "platform/ImageMemory.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
#include <malloc.h>
#define KESTRAVA_HAVE_MALLINFO2 1
#endif

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kestrava {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Regression: the glibc branch was compiled out (no header had defined
// __GLIBC__ yet), so every pass paid for fresh pages again. Pictures hold
// their pixels in TImageBytes, so that is what must stay.
TEST(ImageMemory, FreedImageBlocksStayInTheHeap) {
#if !defined(KESTRAVA_HAVE_MALLINFO2) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs glibc's own allocator";
#else
    KeepImageMemory();
    constexpr std::size_t kImageBytes = 48 * kMiB; // a corrected 24-bit pass is about 52 MB
    const struct mallinfo2 before = mallinfo2();
    {
        TImageBytes image(kImageBytes, 1);
        // Escapes, or Clang leaves out the unused allocation altogether.
        asm volatile("" : : "r"(image.data()) : "memory");
        const struct mallinfo2 holding = mallinfo2();
        EXPECT_EQ(holding.hblkhd, before.hblkhd) << "served from a mapping of its own";
        EXPECT_GE(holding.arena, before.arena + kImageBytes);
    }
    const struct mallinfo2 after = mallinfo2();
    EXPECT_GE(after.arena, before.arena + kImageBytes) << "the heap gave the block back";
#endif
}

// The VmFlags of the mapping that holds `address`, from /proc/self/smaps.
std::string MappingFlags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= at && at < end;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) return line;
    }
    return {};
}

std::string TransparentHugePageMode() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(in, line);
    return line;
}

TEST(ImageMemory, WholeHugePagesInsideABlockAreAdvised) {
    constexpr std::size_t kBytes = 16 * kMiB + 12345;
    void* block = AllocateImageMemory(kBytes);
    const std::size_t advised = AdviseHugePages(block, kBytes);
    const std::string mode = TransparentHugePageMode();
    if (mode.empty() || mode.find("[never]") != std::string::npos) {
        EXPECT_EQ(advised, 0u);
    } else {
        // All but the partial huge pages at either end, in whole huge pages.
        EXPECT_EQ(advised % (2 * kMiB), 0u);
        EXPECT_GE(advised, kBytes - 4 * kMiB);
        EXPECT_LE(advised, kBytes);
        const auto* middle = static_cast<const std::uint8_t*>(block) + kBytes / 2;
        EXPECT_NE(MappingFlags(middle).find(" hg"), std::string::npos) << MappingFlags(middle);
    }
    EXPECT_EQ(AdviseHugePages(block, 2 * kMiB - 1), 0u) << "no whole huge page inside";
    EXPECT_EQ(AdviseHugePages(nullptr, kBytes), 0u);
    FreeImageMemory(block);
}

TEST(ImageMemory, ImageBytesBehaveAsAVectorOfBytes) {
    TImageBytes bytes(10 * kMiB, 7);
    EXPECT_EQ(bytes[0], 7);
    EXPECT_EQ(bytes[10 * kMiB - 1], 7);
    bytes.resize(20 * kMiB);
    EXPECT_EQ(bytes[10 * kMiB], 0) << "new bytes are zeroed";
    EXPECT_EQ(bytes[10 * kMiB - 1], 7);
    TImageBytes copy = bytes;
    EXPECT_EQ(copy, bytes);
    bytes.clear();
    bytes.shrink_to_fit();
    EXPECT_EQ(bytes.capacity(), 0u);
    EXPECT_THROW(TImageAllocator<std::uint64_t>().allocate(static_cast<std::size_t>(-1) / 4),
                 std::bad_alloc);
}

#if defined(__linux__)
// A fresh mapping populated at once: every whole page inside the range is
// resident afterwards (none of them touched by the program), the pages at
// its ends that it only partly covers are not, and the memory reads zero.
TEST(ImageMemory, PopulatedPagesAreThereBeforeTheyAreWritten) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    if (page != 4096) GTEST_SKIP() << "pages of " << page << " bytes";
    constexpr std::size_t kPages = 64;
    void* mapping =
        ::mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    auto* bytes = static_cast<std::uint8_t*>(mapping);
    // From the middle of page 1 to the middle of page 61: pages 2 .. 60 whole.
    const std::size_t populated = PopulatePages(bytes + page + 100, 60 * page);
    if (populated == 0) {
        ::munmap(mapping, kPages * page);
        GTEST_SKIP() << "the kernel has no MADV_POPULATE_WRITE";
    }
    EXPECT_EQ(populated, 59 * page);
    std::vector<unsigned char> resident(kPages);
    ASSERT_EQ(::mincore(mapping, kPages * page, resident.data()), 0);
    for (std::size_t p = 0; p < kPages; ++p)
        EXPECT_EQ(resident[p] & 1, p >= 2 && p <= 60 ? 1 : 0) << "page " << p;
    EXPECT_TRUE(std::all_of(bytes, bytes + kPages * page, [](std::uint8_t b) { return b == 0; }));
    ::munmap(mapping, kPages * page);
}
#endif

} // namespace
} // namespace kestrava
