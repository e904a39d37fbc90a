#include "platform/display_lost.h"

#include <unistd.h>

namespace {

DisplayLostHandler displayLostHandler = nullptr;

}  // namespace

void SetDisplayLostHandler(DisplayLostHandler handler) { displayLostHandler = handler; }

void ReportDisplayLost() {
  if (displayLostHandler != nullptr) displayLostHandler();
  // No handler, or one that returned: end without touching the display.
  static const char kLine[] = "Quillmoor: the display was lost\n";
  ssize_t ignored = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  (void)ignored;
  _exit(1);
}
