#include "app/application.h"
#include "platform/platform.h"

int main() {
  // The editor takes no command line; everything comes from its files.
  int status = InitPlatform();
  if (status != 0) return status;
  status = WinMain(GetModuleHandleA(nullptr), nullptr, "", SW_SHOWNORMAL);
  ShutdownPlatform();
  return status;
}
