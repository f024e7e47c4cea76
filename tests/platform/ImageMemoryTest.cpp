// KeepImageMemory: freed image-sized blocks stay in the process.

#include "platform/ImageMemory.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
#include <malloc.h>
#define KESTRAVA_HAVE_MALLINFO2 1
#endif

namespace kestrava {
namespace {

// Regression: the glibc branch was compiled out (no header had defined
// __GLIBC__ yet), so every pass paid for fresh pages again.
TEST(ImageMemory, FreedImageBlocksStayInTheHeap) {
#if !defined(KESTRAVA_HAVE_MALLINFO2) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs glibc's own allocator";
#else
    KeepImageMemory();
    constexpr std::size_t kImageBytes = 48u << 20; // a corrected 24-bit pass is about 52 MB
    const struct mallinfo2 before = mallinfo2();
    {
        std::vector<std::uint8_t> image(kImageBytes, 1);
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

} // namespace
} // namespace kestrava
