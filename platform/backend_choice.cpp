// The choice of backend at start-up, kept with the backends so that the
// stand-ins build and link without them.
#include <cstdlib>

#include "platform/platform.h"

int InitPlatform() {
  ShutdownPlatform();
  const char* script = std::getenv("QUILLMOOR_SCRIPT");
  if (script != nullptr && script[0] != '\0') {
    int exitStatus = 2;
    Backend* backend = CreateScriptBackend(script, &exitStatus);
    if (backend == nullptr) return exitStatus;
    AdoptPlatformBackend(backend);
  } else {
    Backend* backend = CreateSdlBackend();
    if (backend == nullptr) return 1;
    AdoptPlatformBackend(backend);
  }
  return 0;
}
