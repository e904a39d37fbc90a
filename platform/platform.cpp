// The backend in use and the bookkeeping of device objects shared by the layer.
#include "platform/platform.h"

#include <cstring>

namespace {

struct PlatformState {
  Backend* backend;
  bool ownsBackend;
  int liveObjects;
  // Fixed so that releasing never allocates; a full log keeps its first lines.
  char releaseLog[8192];
  size_t releaseLogLength;
};

PlatformState platform;

void DropBackend() {
  if (platform.ownsBackend) delete platform.backend;
  platform.backend = nullptr;
  platform.ownsBackend = false;
}

}  // namespace

void ShutdownPlatform() { DropBackend(); }

void UsePlatformBackend(Backend* backend) {
  DropBackend();
  platform.backend = backend;
}

void AdoptPlatformBackend(Backend* backend) {
  UsePlatformBackend(backend);
  platform.ownsBackend = backend != nullptr;
}

Backend* PlatformBackend() { return platform.backend; }

void WakeIdleWaitBy(uint32_t tick) {
  if (platform.backend != nullptr) platform.backend->WakeBy(tick);
}

int LivePlatformObjects() { return platform.liveObjects; }

const char* PlatformReleaseLog() { return platform.releaseLog; }

void ClearPlatformReleaseLog() {
  platform.releaseLogLength = 0;
  platform.releaseLog[0] = '\0';
}

void CountPlatformObject(int delta) { platform.liveObjects += delta; }

void LogPlatformRelease(const char* line) {
  size_t length = std::strlen(line);
  if (platform.releaseLogLength + length >= sizeof platform.releaseLog) return;
  std::memcpy(platform.releaseLog + platform.releaseLogLength, line, length + 1);
  platform.releaseLogLength += length;
}
