/*
 * Replaces the process's malloc family with functions that forward to glibc's own allocator and
 * keep a byte count for threads that called CountThisThread. Add and Remove do the counting around
 * each forwarded call, and the peak follows the live count upwards. The totals are plain shared
 * integers with no lock, so they rely on a single thread being counted.
 */
#include "RelayHeap.hpp"

#include <malloc.h>

#include <cerrno>
#include <cstddef>

// glibc's own allocator, under the names it exports for a program that replaces malloc.
extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* pointer);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {
// Plain values with constant initialisation: malloc may run before any constructor.
thread_local bool tCounting = false;
int64_t gLive = 0;
int64_t gPeak = 0;

void Add(void* pointer) {
    if (!tCounting || !pointer) return;
    gLive += static_cast<int64_t>(malloc_usable_size(pointer));
    if (gLive > gPeak) gPeak = gLive;
}
// Has to run before the block is released, because malloc_usable_size reads a live block; it
// yields the size Add counted, so the two cancel out.
void Remove(void* pointer) {
    if (tCounting && pointer) gLive -= static_cast<int64_t>(malloc_usable_size(pointer));
}
}  // namespace

void RelayHeap::CountThisThread() { tCounting = true; }
int64_t RelayHeap::Live() { return gLive; }
int64_t RelayHeap::Peak() { return gPeak; }
void RelayHeap::ResetPeak() { gPeak = gLive; }

extern "C" {
void* malloc(size_t size) {
    void* pointer = __libc_malloc(size);
    Add(pointer);
    return pointer;
}
void free(void* pointer) {
    Remove(pointer);
    __libc_free(pointer);
}
void* calloc(size_t count, size_t size) {
    void* pointer = __libc_calloc(count, size);
    Add(pointer);
    return pointer;
}
void* realloc(void* pointer, size_t size) {
    // The old block comes off the count first, since after the call it may no longer exist.
    Remove(pointer);
    void* moved = __libc_realloc(pointer, size);
    // A failed realloc leaves the old block in place.
    Add(moved ? moved : (size ? pointer : nullptr));
    return moved;
}
void* memalign(size_t alignment, size_t size) {
    void* pointer = __libc_memalign(alignment, size);
    Add(pointer);
    return pointer;
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
    void* pointer = memalign(alignment, size);
    if (!pointer) return ENOMEM;
    *out = pointer;
    return 0;
}
}
