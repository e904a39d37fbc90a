#include <cstdio>

#include "converter/converter.h"
#include "platform/file_system.h"

// Command-line arguments are ignored: the dialogue asks for everything.
int main() {
  // The dialogue's bytes are the same on every system.
  UseBinaryStandardStreams();
  return RunConverter(stdin, stdout, stderr);
}
