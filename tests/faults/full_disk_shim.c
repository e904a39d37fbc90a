// Preloaded into a program under test: every temporary file made with
// mkstemp from a template holding QUILLMOOR_FULL_DISK (or one of its
// ':'-separated parts), and every file created with open or openat under a
// name holding it, behaves like a file on a full disk. The file is created, but each write
// to it fails with ENOSPC, through stdio (fdopen) or straight on the
// descriptor.
//
// Each other step of writing a file can fail the same way, for names
// holding a part of its variable: QUILLMOOR_FAIL_CREATE (the file is not
// made: ENOSPC), QUILLMOOR_FAIL_FLUSH (fsync of a file made under such a
// name: EIO) and QUILLMOOR_FAIL_RENAME (a rename from such a name: EIO).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kMaxDescriptors = 1024 };
static char full[kMaxDescriptors];
// With QUILLMOOR_KILL_WRITING, files whose names hold it instead take one
// write, and the process is killed (SIGKILL) at the next: a power cut in
// the middle of a file.
static char doomed[kMaxDescriptors];
static char unflushable[kMaxDescriptors];

static int IsFull(int fd) { return fd >= 0 && fd < kMaxDescriptors && full[fd]; }

// Whether name holds one of the ':'-separated parts of the variable.
static int Holds(const char* name, const char* variable) {
  const char* parts = getenv(variable);
  char part[256];
  while (parts != NULL && parts[0] != '\0') {
    size_t length = strcspn(parts, ":");
    if (length > 0 && length < sizeof part) {
      memcpy(part, parts, length);
      part[length] = '\0';
      if (strstr(name, part) != NULL) return 1;
    }
    parts += length + (parts[length] == ':');
  }
  return 0;
}

static int Mark(const char* pattern, int fd) {
  if (fd >= 0 && fd < kMaxDescriptors) {
    full[fd] = Holds(pattern, "QUILLMOOR_FULL_DISK");
    doomed[fd] = Holds(pattern, "QUILLMOOR_KILL_WRITING");
    unflushable[fd] = Holds(pattern, "QUILLMOOR_FAIL_FLUSH");
  }
  return fd;
}

static int RefuseCreate(const char* name) {
  if (!Holds(name, "QUILLMOOR_FAIL_CREATE")) return 0;
  errno = ENOSPC;
  return 1;
}

int mkstemp(char* pattern) {
  if (RefuseCreate(pattern)) return -1;
  int (*real)(char*) = (int (*)(char*))dlsym(RTLD_NEXT, "mkstemp");
  return Mark(pattern, real(pattern));
}

int mkstemp64(char* pattern) {
  if (RefuseCreate(pattern)) return -1;
  int (*real)(char*) = (int (*)(char*))dlsym(RTLD_NEXT, "mkstemp64");
  return Mark(pattern, real(pattern));
}

// Only files the call creates: reading an existing file stays as it is.
static int OpenMarked(const char* symbol, const char* path, int flags, va_list args) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) mode = va_arg(args, mode_t);
  if ((flags & O_CREAT) != 0 && RefuseCreate(path)) return -1;
  int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, symbol);
  int fd = real(path, flags, mode);
  if ((flags & O_CREAT) != 0) return Mark(path, fd);
  if (fd >= 0 && fd < kMaxDescriptors) full[fd] = doomed[fd] = unflushable[fd] = 0;
  return fd;
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int fd = OpenMarked("open", path, flags, args);
  va_end(args);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int fd = OpenMarked("open64", path, flags, args);
  va_end(args);
  return fd;
}

static int OpenMarkedAt(const char* symbol, int folder, const char* path, int flags, va_list args) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) mode = va_arg(args, mode_t);
  if ((flags & O_CREAT) != 0 && RefuseCreate(path)) return -1;
  int (*real)(int, const char*, int, ...) = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, symbol);
  int fd = real(folder, path, flags, mode);
  if ((flags & O_CREAT) != 0) return Mark(path, fd);
  if (fd >= 0 && fd < kMaxDescriptors) full[fd] = doomed[fd] = unflushable[fd] = 0;
  return fd;
}

int openat(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int fd = OpenMarkedAt("openat", folder, path, flags, args);
  va_end(args);
  return fd;
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int fd = OpenMarkedAt("openat64", folder, path, flags, args);
  va_end(args);
  return fd;
}

ssize_t write(int fd, const void* bytes, size_t count) {
  if (IsFull(fd) && count > 0) {
    errno = ENOSPC;
    return -1;
  }
  if (fd >= 0 && fd < kMaxDescriptors && doomed[fd] != 0 && count > 0 && doomed[fd]++ > 1) kill(getpid(), SIGKILL);
  ssize_t (*real)(int, const void*, size_t) = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  return real(fd, bytes, count);
}

static ssize_t RefuseWrite(void* cookie, const char* bytes, size_t count) {
  (void)cookie;
  (void)bytes;
  (void)count;
  errno = ENOSPC;
  return -1;
}

static int CloseCookie(void* cookie) {
  int fd = (int)(intptr_t)cookie;
  full[fd] = 0;
  return close(fd);
}

FILE* fdopen(int fd, const char* mode) {
  if (IsFull(fd)) {
    cookie_io_functions_t functions = {NULL, RefuseWrite, NULL, CloseCookie};
    return fopencookie((void*)(intptr_t)fd, mode, functions);
  }
  FILE* (*real)(int, const char*) = (FILE * (*)(int, const char*)) dlsym(RTLD_NEXT, "fdopen");
  return real(fd, mode);
}

int fsync(int fd) {
  if (fd >= 0 && fd < kMaxDescriptors && unflushable[fd]) {
    errno = EIO;
    return -1;
  }
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  return real(fd);
}

int close(int fd) {
  if (fd >= 0 && fd < kMaxDescriptors) full[fd] = doomed[fd] = unflushable[fd] = 0;
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "close");
  return real(fd);
}

// With QUILLMOOR_NO_SAFE_RENAME set, the file system offers no rename that
// refuses to replace and no hard links, as some network and FUSE mounts.
static int RefuseRename(const char* from) {
  if (!Holds(from, "QUILLMOOR_FAIL_RENAME")) return 0;
  errno = EIO;
  return 1;
}

int rename(const char* from, const char* to) {
  if (RefuseRename(from)) return -1;
  int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  return real(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  if (RefuseRename(from)) return -1;
  int (*real)(int, const char*, int, const char*) =
      (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
  return real(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  if (RefuseRename(from)) return -1;
  if (getenv("QUILLMOOR_NO_SAFE_RENAME") != NULL && flags != 0) {
    errno = EINVAL;
    return -1;
  }
  int (*real)(int, const char*, int, const char*, unsigned) =
      (int (*)(int, const char*, int, const char*, unsigned))dlsym(RTLD_NEXT, "renameat2");
  return real(fromFolder, from, toFolder, to, flags);
}

int link(const char* from, const char* to) {
  if (RefuseRename(from)) return -1;
  if (getenv("QUILLMOOR_NO_SAFE_RENAME") != NULL) {
    errno = EPERM;
    return -1;
  }
  int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "link");
  return real(from, to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  if (RefuseRename(from)) return -1;
  if (getenv("QUILLMOOR_NO_SAFE_RENAME") != NULL) {
    errno = EPERM;
    return -1;
  }
  int (*real)(int, const char*, int, const char*, int) =
      (int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat");
  return real(fromFolder, from, toFolder, to, flags);
}

// QUILLMOOR_NO_LOCKS: a file system without locks (NFS without its lock
// service), where every flock fails with ENOLCK.
int flock(int fd, int operation) {
  if (getenv("QUILLMOOR_NO_LOCKS") != NULL) {
    errno = ENOLCK;
    return -1;
  }
  int (*real)(int, int) = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
  return real(fd, operation);
}
