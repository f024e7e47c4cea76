// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ImageMemory.h"

#include <cstdlib> // defines __GLIBC__ on glibc systems

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace kestrava {

namespace {

// The huge page of x86-64 and of arm64 with 4 KiB pages.
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

std::string FirstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// A virtual machine whose memory balloon reports free memory to the host
// gets every freed 2 MiB block taken back within seconds; a huge page is then
// faulted in from the host again, three to six times slower than 4 KiB pages
// (which stay with the guest). Feature bit 5 of a balloon device (id 5) is
// that free-page reporting.
bool FreedMemoryGoesBackToTheHost() {
    std::error_code error;
    for (std::filesystem::directory_iterator it("/sys/bus/virtio/devices", error), end;
         !error && it != end;
         it.increment(error)) {
        if (FirstLine(it->path() / "device") != "0x0005") continue;
        const std::string features = FirstLine(it->path() / "features");
        if (features.size() > 5 && features[5] == '1') return true;
    }
    return false;
}

bool DecideHugePages() {
    if (const char* chosen = std::getenv("KESTRAVA_HUGE_PAGES"); chosen && *chosen)
        return std::string(chosen) != "0";
    const std::string mode = FirstLine("/sys/kernel/mm/transparent_hugepage/enabled");
    if (mode.find("[always]") == std::string::npos && mode.find("[madvise]") == std::string::npos)
        return false;
    return !FreedMemoryGoesBackToTheHost();
}

} // namespace

bool HugePagesFaultInCheaply() {
    static const bool cheap = DecideHugePages();
    return cheap;
}

void KeepImageMemory() {
#if defined(__GLIBC__)
    // Serve image-sized blocks from the heap rather than from their own
    // mappings, and never give the heap's top back: a pass holds a few hundred
    // megabytes, which the next pass needs again at once.
    mallopt(M_MMAP_THRESHOLD, 512 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

namespace {
#if defined(__linux__)
// Advises the whole pages of `page` bytes inside the block; the bytes advised
// (none when the block holds no whole page or the kernel refuses).
std::size_t AdviseWholePages(void* block, std::size_t bytes, std::uintptr_t page, int advice) noexcept {
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t last = (start + bytes) & ~(page - 1);
    if (block == nullptr || last <= first) return 0;
    if (::madvise(reinterpret_cast<void*>(first), last - first, advice) != 0) return 0;
    return last - first;
}
#endif
} // namespace

std::size_t AdviseHugePages(void* block, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    return AdviseWholePages(block, bytes, kHugePage, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
    return 0;
#endif
}

std::size_t PopulatePages(void* block, std::size_t bytes) noexcept {
#if defined(__linux__)
#if defined(MADV_POPULATE_WRITE)
    constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
    constexpr int kPopulateWrite = 23; // older headers than the kernel
#endif
    return AdviseWholePages(block, bytes, 4096, kPopulateWrite);
#else
    (void)block;
    (void)bytes;
    return 0;
#endif
}

void* AllocateImageMemory(std::size_t bytes) {
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) throw std::bad_alloc();
    if (bytes >= kHugePageAdviceBytes) {
        if (HugePagesFaultInCheaply()) AdviseHugePages(block, bytes);
        // Every byte of a picture is written at once (its pixels start at 0).
        PopulatePages(block, bytes);
    }
    return block;
}

void FreeImageMemory(void* block) noexcept {
    std::free(block);
}

} // namespace kestrava
