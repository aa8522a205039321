/*
 * Passes the kernel a hint to back a large buffer with huge pages, where the system headers offer
 * one.
 */
#include "kelvoran/base/huge_pages.h"

#include <cstdint>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace kelvoran {

void advise_huge_pages(void* data, std::size_t size)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kPage = 4096;
    constexpr std::size_t kHugePage = 2u << 20;
    if (data == nullptr || size < 2 * kHugePage)
        return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // madvise wants a page-aligned start, so the range shrinks inward: begin 0x1010 gives first
    // 0x2000.
    const std::uintptr_t first = (begin + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (begin + size) & ~(kPage - 1);
    if (end > first)
        (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

} // namespace kelvoran
