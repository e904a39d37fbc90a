#include "level/crash_rescue.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "level/tile_map.h"

namespace {

// Everything the handler uses is worked out before: it may only make
// async-signal-safe calls, so no getenv, no allocation, no stdio.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
constexpr const char* kFatalSignalNames[] = {"SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL", "SIGABRT", "SIGQUIT"};
constexpr int kFatalSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];
constexpr char kNameStart[] = "/quillmoor-rescue-";
constexpr int kRandomLetters = 8;
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kLetterCount = sizeof kLetters - 1;

struct CrashRescue {
  char path[4096];
  size_t pathLength;
  const uint8_t* cells;
  int32_t width;
  struct sigaction previous[kFatalSignalCount];
  bool installed[kFatalSignalCount];
  volatile sig_atomic_t entered;
  uint8_t chunk[4096];
  char line[4352];
};

CrashRescue rescue;
alignas(16) char alternateStack[64 * 1024];

size_t Append(char* to, size_t at, size_t size, const char* text) {
  while (*text != 0 && at + 1 < size) to[at++] = *text++;
  to[at] = 0;
  return at;
}

bool WriteAll(int fd, const void* bytes, size_t size) {
  const uint8_t* at = static_cast<const uint8_t*>(bytes);
  while (size > 0) {
    ssize_t written = write(fd, at, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    at += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Made with O_EXCL, never opened through a link someone put there; a name
// taken already makes the next one be tried.
int CreateRescueFile() {
  char* last = rescue.path + rescue.pathLength - 1;
  for (int attempt = 0; attempt < kLetterCount; ++attempt) {
    int fd = open(rescue.path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
    *last = kLetters[(std::strchr(kLetters, *last) - kLetters + 1) % kLetterCount];
  }
  return -1;
}

// The level file's layout: column after column, each top to bottom, then 0xFF.
bool WriteLevel(int fd) {
  size_t filled = 0;
  for (int32_t column = 0; column < rescue.width; ++column) {
    for (int32_t row = 0; row < kLevelRows; ++row) {
      rescue.chunk[filled++] = rescue.cells[column + row * rescue.width];
      if (filled == sizeof rescue.chunk) {
        if (!WriteAll(fd, rescue.chunk, filled)) return false;
        filled = 0;
      }
    }
  }
  rescue.chunk[filled++] = 0xFF;
  return WriteAll(fd, rescue.chunk, filled) && fsync(fd) == 0;
}

void RescueLevel(int index) {
  size_t at = Append(rescue.line, 0, sizeof rescue.line, "Quillmoor: the editor crashed (");
  at = Append(rescue.line, at, sizeof rescue.line, kFatalSignalNames[index]);
  int fd = CreateRescueFile();
  bool saved = fd >= 0 && WriteLevel(fd);
  if (fd >= 0) close(fd);
  if (saved) {
    at = Append(rescue.line, at, sizeof rescue.line, "); the level was saved to \"");
    at = Append(rescue.line, at, sizeof rescue.line, rescue.path);
    at = Append(rescue.line, at, sizeof rescue.line, "\"\n");
  } else {
    if (fd >= 0) unlink(rescue.path);
    at = Append(rescue.line, at, sizeof rescue.line, "); the level could not be written to a rescue file in \"");
    rescue.path[rescue.pathLength - std::strlen(kNameStart) - kRandomLetters] = 0;
    at = Append(rescue.line, at, sizeof rescue.line, rescue.path);
    at = Append(rescue.line, at, sizeof rescue.line, "\"; the edits are lost\n");
  }
  WriteAll(STDERR_FILENO, rescue.line, at);
}

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
  int index = 0;
  while (index < kFatalSignalCount && kFatalSignals[index] != signal) ++index;
  if (index == kFatalSignalCount) return;
  // One rescue per process, even if the handler itself crashes or a second
  // thread fails at the same time.
  if (!rescue.entered) {
    rescue.entered = 1;
    RescueLevel(index);
  }
  // The handler that was there before reports the crash its own way; if it
  // returns, the default action still ends the process.
  const struct sigaction& previous = rescue.previous[index];
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    if (previous.sa_sigaction != nullptr) previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  }
  // The default action, once the handler returns: a fault happens again, a
  // sent signal is pending again, and the process ends as it would have.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

void PrepareRescuePath() {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || folder[0] == 0 || std::strlen(folder) + 64 > sizeof rescue.path) folder = "/tmp";
  size_t at = Append(rescue.path, 0, sizeof rescue.path, folder);
  at = Append(rescue.path, at, sizeof rescue.path, kNameStart);
  uint8_t random[kRandomLetters] = {};
  if (getentropy(random, sizeof random) != 0) {
    uint32_t mix = static_cast<uint32_t>(getpid()) * 2654435761u;
    for (uint8_t& byte : random) byte = static_cast<uint8_t>(mix >>= 3);
  }
  for (uint8_t byte : random) rescue.path[at++] = kLetters[byte % kLetterCount];
  rescue.path[at] = 0;
  rescue.pathLength = at;
}

void UseAlternateStack() {
  // A sanitizer may have set one up already; it stays.
  stack_t current = {};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t stack = {};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);
}

}  // namespace

void PrepareCrashRescue() {
  PrepareRescuePath();
  rescue.cells = tileMap.cells;
  rescue.width = tileMap.cells != nullptr ? tileMap.width : 0;
  UseAlternateStack();
  struct sigaction action = {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kFatalSignalCount; ++i) {
    if (rescue.installed[i]) continue;
    struct sigaction previous = {};
    sigaction(kFatalSignals[i], nullptr, &previous);
    // A quit signal that the parent ignores (a background job) stays ignored.
    if (kFatalSignals[i] == SIGQUIT && previous.sa_handler == SIG_IGN) continue;
    rescue.previous[i] = previous;
    sigaction(kFatalSignals[i], &action, nullptr);
    rescue.installed[i] = true;
  }
}

const char* CrashRescueFileName() { return rescue.path; }
