/*
 * Looks the backend up afresh on each call, so without one a put gives false and a read gives 0.
 */
#include "platform/clipboard.h"

#include "platform/platform.h"

bool PutTextOnClipboard(const char* text) {
  Backend* backend = PlatformBackend();
  return backend != nullptr && backend->SetClipboardText(text);
}

size_t ReadTextOnClipboard(char* text, size_t room) {
  Backend* backend = PlatformBackend();
  return backend != nullptr ? backend->ReadClipboardText(text, room) : 0;
}
