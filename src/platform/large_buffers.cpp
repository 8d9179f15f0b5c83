/*
 * Fixes glibc's mmap threshold through mallopt; with any other C library nothing is set.
 */
#include "platform/large_buffers.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace LargeBuffers {

void mapEachLargeBlock()
{
#if defined(__GLIBC__)
    constexpr int threshold = 256 * 1024;
    mallopt(M_MMAP_THRESHOLD, threshold);
#endif
}

} // namespace LargeBuffers
