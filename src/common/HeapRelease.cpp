#include "common/HeapRelease.h"

#include <QThreadPool>

// Any C library header tells whether the library is glibc.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qel {

void returnFreedMemoryPromptly()
{
#if defined(__GLIBC__)
    // The highest threshold glibc accepts (and raises its own to) on a 64-bit system.
    constexpr int kOwnMappingBytes = 32 * 1024 * 1024;
    constexpr int kKeptAtTopBytes = 8 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    mallopt(M_TRIM_THRESHOLD, kKeptAtTopBytes);
#endif
}

void returnFreedMemoryNow()
{
#if defined(__GLIBC__)
    // Walking the heaps takes milliseconds; the main thread waits at most for one heap's lock.
    QThreadPool::globalInstance()->start([] { malloc_trim(0); });
#endif
}

} // namespace qel
