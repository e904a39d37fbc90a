// The choice of backend at start-up, kept with the backends so that the
// stand-ins build and link without them.
#include <string>

#include "platform/platform.h"
#include "platform/system_text.h"

int InitPlatform() {
  ShutdownPlatform();
  const std::string script = EnvironmentValue("QUILLMOOR_SCRIPT");
  if (!script.empty()) {
    int exitStatus = 2;
    Backend* backend = CreateScriptBackend(script.c_str(), &exitStatus);
    if (backend == nullptr) return exitStatus;
    AdoptPlatformBackend(backend);
  } else {
    Backend* backend = CreateSdlBackend();
    if (backend == nullptr) return 1;
    AdoptPlatformBackend(backend);
  }
  return 0;
}
