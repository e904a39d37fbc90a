/*
 * Finds a signal by name with a linear search of the EndingSignals table.
 */
#include "platform/ending_signals.h"

#include "platform/ascii.h"

const EndingSignal* FindEndingSignal(std::string_view name) {
  if (name.size() > 3 && EqualIgnoringAsciiCase(name.substr(0, 3), "SIG")) name.remove_prefix(3);
  int count = 0;
  const EndingSignal* signals = EndingSignals(&count);
  for (int i = 0; i < count; ++i) {
    // Table names carry their SIG, so the comparison starts after it: "SIGTERM" is matched as
    // "TERM".
    if (EqualIgnoringAsciiCase(name, signals[i].name + 3)) return &signals[i];
  }
  return nullptr;
}
