#pragma once

#include <QtGlobal>

#include <cstdlib>
#include <new>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

namespace records::internal {

// An allocator for tables that are read at random and can be large (a key
// index's slots): blocks of 2 MiB and more are asked to be backed by large
// pages where the system offers them (Linux's transparent huge pages), so a
// lookup in a table of millions of rows does not also miss the TLB. Smaller
// blocks, and other systems, get plain memory.
template <class T>
struct LargePageAllocator
{
    using value_type = T;
    static constexpr size_t LargePage = size_t(2) << 20;

    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U> &) {}

    T *allocate(size_t n)
    {
        const size_t bytes = n * sizeof(T);
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
        if (bytes >= LargePage) {
            const size_t rounded = (bytes + LargePage - 1) / LargePage * LargePage;
            if (void *p = std::aligned_alloc(LargePage, rounded)) {
                madvise(p, rounded, MADV_HUGEPAGE); // advice only: ignored where not offered
                return static_cast<T *>(p);
            }
            throw std::bad_alloc();
        }
#endif
        if (void *p = std::malloc(bytes > 0 ? bytes : 1))
            return static_cast<T *>(p);
        throw std::bad_alloc();
    }
    void deallocate(T *p, size_t) { std::free(p); }

    template <class U>
    bool operator==(const LargePageAllocator<U> &) const { return true; }
    template <class U>
    bool operator!=(const LargePageAllocator<U> &) const { return false; }
};

} // namespace records::internal
