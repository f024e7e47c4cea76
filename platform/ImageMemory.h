// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Memory for pictures. Two things make a pass's few hundred megabytes cheap:
// - KeepImageMemory keeps the memory of freed images in the process, so that
//   the next images of the same size reuse it instead of asking the kernel for
//   fresh, zero-filled pages (about 0.8 ms a megabyte on this kind of machine,
//   more than the pixel work itself). Call once at start-up.
// - TImageAllocator takes blocks from that same heap, and asks the kernel to
//   back the large ones with transparent huge pages where it offers them on
//   request (Linux madvise): their first touch then costs about a quarter of
//   what it costs in 4 KiB pages. The advice is given before the block is
//   first written; where it is refused, nothing changes but the speed.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace kestrava {

void KeepImageMemory();

// Blocks of at least this many bytes get the huge-page advice (below it a
// block would hold no whole huge page worth the system call).
inline constexpr std::size_t kHugePageAdviceBytes = std::size_t{4} << 20;

// Whether large blocks get the huge-page advice: the kernel offers
// transparent huge pages (always or on madvise), and the machine is not a
// virtual machine that hands freed memory back to its host (where huge pages
// fault in several times slower than small ones). The environment variable
// KESTRAVA_HUGE_PAGES=1 or =0 decides instead. Decided once.
bool HugePagesFaultInCheaply();

// Has the kernel map every whole page inside [block, block + bytes) at once
// (Linux 5.14 and later: MADV_POPULATE_WRITE), as the first writes would
// one page fault at a time: a fresh 28 MB picture then costs about half.
// Pages there already stay as they are; returns the bytes asked for (0 where
// the kernel has no such advice or refused it).
std::size_t PopulatePages(void* block, std::size_t bytes) noexcept;

// malloc'd memory of `bytes` bytes, advised as above and, when large,
// populated; throws std::bad_alloc.
void* AllocateImageMemory(std::size_t bytes);
// Gives a block of AllocateImageMemory back to the heap (null is ignored).
void FreeImageMemory(void* block) noexcept;
// Advises the whole huge pages inside [block, block + bytes); returns the
// bytes advised (0 where the kernel has no such advice or refused it).
std::size_t AdviseHugePages(void* block, std::size_t bytes) noexcept;

template <class T> class TImageAllocator {
public:
    using value_type = T;
    TImageAllocator() = default;
    template <class U> TImageAllocator(const TImageAllocator<U>&) noexcept {}
    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(AllocateImageMemory(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t) noexcept { FreeImageMemory(block); }
    template <class U> bool operator==(const TImageAllocator<U>&) const noexcept { return true; }
};

// The pixel bytes of a picture.
using TImageBytes = std::vector<std::uint8_t, TImageAllocator<std::uint8_t>>;

// The same memory, but a vector of it leaves the bytes it grows by as they
// were (default-initialised), for pictures whose every byte is written next;
// whoever grows one and needs zeros clears them.
template <class T> class TOverwrittenImageAllocator : public TImageAllocator<T> {
public:
    using value_type = T;
    template <class U> struct rebind {
        using other = TOverwrittenImageAllocator<U>;
    };
    TOverwrittenImageAllocator() = default;
    template <class U>
    TOverwrittenImageAllocator(const TOverwrittenImageAllocator<U>&) noexcept {}
    template <class U> void construct(U* at) noexcept { ::new (static_cast<void*>(at)) U; }
    template <class U, class... A> void construct(U* at, A&&... values) {
        ::new (static_cast<void*>(at)) U(std::forward<A>(values)...);
    }
    template <class U> bool operator==(const TOverwrittenImageAllocator<U>&) const noexcept {
        return true;
    }
};
using TOverwrittenImageBytes = std::vector<std::uint8_t, TOverwrittenImageAllocator<std::uint8_t>>;

} // namespace kestrava
