// Preloaded into a program under test: counts the bytes it has on the heap
// and, at exit, writes the largest count seen to the file named by
// QUILLMOOR_ALLOC_REPORT. Counts bytes, not time, so the limit holds on any
// machine.
#define _GNU_SOURCE
#include <fcntl.h>
#include <malloc.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* pointer, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void* pointer);

static atomic_size_t live;
static atomic_size_t peak;

static void* Counted(void* pointer) {
  if (pointer == NULL) return NULL;
  size_t now = atomic_fetch_add(&live, malloc_usable_size(pointer)) + malloc_usable_size(pointer);
  size_t seen = atomic_load(&peak);
  while (now > seen && !atomic_compare_exchange_weak(&peak, &seen, now)) {
  }
  return pointer;
}

static void Uncount(void* pointer) {
  if (pointer != NULL) atomic_fetch_sub(&live, malloc_usable_size(pointer));
}

void* malloc(size_t size) { return Counted(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) { return Counted(__libc_calloc(count, size)); }
void free(void* pointer) {
  Uncount(pointer);
  __libc_free(pointer);
}
void* realloc(void* pointer, size_t size) {
  size_t before = pointer != NULL ? malloc_usable_size(pointer) : 0;
  void* moved = __libc_realloc(pointer, size);
  if (moved == NULL) return NULL;  // the old block, if any, is still there
  atomic_fetch_sub(&live, before);
  return Counted(moved);
}
void* memalign(size_t alignment, size_t size) { return Counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(size_t alignment, size_t size) { return Counted(__libc_memalign(alignment, size)); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  void* pointer = Counted(__libc_memalign(alignment, size));
  if (pointer == NULL) return 12;  // ENOMEM
  *out = pointer;
  return 0;
}

__attribute__((destructor)) static void WritePeak(void) {
  const char* name = getenv("QUILLMOOR_ALLOC_REPORT");
  if (name == NULL) return;
  int file = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0) return;
  char text[32];
  int length = snprintf(text, sizeof text, "%zu\n", atomic_load(&peak));
  if (write(file, text, (size_t)length) != length) {
  }
  close(file);
}
