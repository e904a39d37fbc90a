// Stands in for the C library's allocation functions and the replaceable
// operator new, counting each call while counting is on and handing the work
// to the C library's own allocator.
#include "allocation_counter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" {
// The C library's own entry points. The replacements below must call these, since calling malloc
// from malloc would recurse without end.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

// Both are initialised at compile time, so allocations made before any constructor has run find
// them ready. They are atomic because any thread may allocate.
std::atomic<bool> counting{false};
std::atomic<long> counted{0};

void Count() {
  // Relaxed order is enough, as only the total matters and no other data is published through it.
  // Nothing here may allocate, or it would call itself.
  if (counting.load(std::memory_order_relaxed)) counted.fetch_add(1, std::memory_order_relaxed);
}

void* AlignedBlock(size_t alignment, size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}

void* NewBlock(size_t size) {
  Count();
  // operator new must return a real block even for size zero, so one byte is asked for.
  void* block = __libc_malloc(size != 0 ? size : 1);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* NewAlignedBlock(size_t size, std::align_val_t alignment) {
  // AlignedBlock does the counting; a Count() here would count the same block twice.
  void* block = AlignedBlock(static_cast<size_t>(alignment), size != 0 ? size : 1);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

// Starting does not reset the total, so a second run adds to the first. Compare the count before
// and after to measure one stretch.
void StartCountingAllocations() { counting.store(true); }
void StopCountingAllocations() { counting.store(false); }
long CountedAllocations() { return counted.load(); }

extern "C" {

void* malloc(size_t size) {
  Count();
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  Count();
  return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
  // Each call counts once, whether the block grows, shrinks or stays where it is.
  Count();
  return __libc_realloc(block, size);
}

// Releases are not counted. Aligned blocks come from the same allocator, so this frees them as
// well.
void free(void* block) { __libc_free(block); }

void* aligned_alloc(size_t alignment, size_t size) { return AlignedBlock(alignment, size); }

void* memalign(size_t alignment, size_t size) { return AlignedBlock(alignment, size); }

void* valloc(size_t size) { return AlignedBlock(4096, size); }

int posix_memalign(void** block, size_t alignment, size_t size) {
  // The alignment must be a power of two and at least a pointer's size: 64 & 63 is 0 and passes,
  // 24 & 23 is 16 and gives EINVAL. A refused call is not counted, and the caller's pointer is
  // left alone on any failure.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* made = AlignedBlock(alignment, size);
  if (made == nullptr) return ENOMEM;
  *block = made;
  return 0;
}

}  // extern "C"

void* operator new(size_t size) { return NewBlock(size); }
void* operator new[](size_t size) { return NewBlock(size); }
// Calls the allocator directly instead of NewBlock, whose bad_alloc would end the program on
// leaving a noexcept function; here failure is a null result.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  Count();
  return __libc_malloc(size != 0 ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  Count();
  return __libc_malloc(size != 0 ? size : 1);
}
void* operator new(size_t size, std::align_val_t alignment) { return NewAlignedBlock(size, alignment); }
void* operator new[](size_t size, std::align_val_t alignment) { return NewAlignedBlock(size, alignment); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AlignedBlock(static_cast<size_t>(alignment), size != 0 ? size : 1);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AlignedBlock(static_cast<size_t>(alignment), size != 0 ? size : 1);
}

// Every form of delete ends in __libc_free, matching the forms of new above, which all take their
// blocks from the C library. Size and alignment are ignored because the allocator keeps what it
// needs with the block.
void operator delete(void* block) noexcept { __libc_free(block); }
void operator delete[](void* block) noexcept { __libc_free(block); }
void operator delete(void* block, size_t) noexcept { __libc_free(block); }
void operator delete[](void* block, size_t) noexcept { __libc_free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { __libc_free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { __libc_free(block); }
void operator delete(void* block, std::align_val_t) noexcept { __libc_free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { __libc_free(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { __libc_free(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { __libc_free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free(block); }
