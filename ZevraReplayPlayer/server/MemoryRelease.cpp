/*
 * Asks the C runtime to hand freed heap memory back to the system: malloc_trim on glibc, _heapmin
 * on Windows, nothing elsewhere.
 */
#include "MemoryRelease.h"

#if defined(__GLIBC__)
#include <malloc.h>
#elif defined(_WIN32)
#include <malloc.h>
#endif

namespace server {
namespace {

// Payloads of 256 KiB or more trigger a trim.
constexpr std::size_t kLargeMessageBytes = 256 * 1024;

}  // namespace

void GiveBackMemoryAfter(std::size_t messageBytes) {
    if (messageBytes >= kLargeMessageBytes) GiveBackMemory();
}

void GiveBackMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#elif defined(_WIN32)
    _heapmin();
#endif
}

}  // namespace server
