/*
 * Prints an answer to stdout; a failed flush gives exit code 1.
 */
#include "platform/standard_streams.h"

#include <cstdio>

void SendNoticesToLogWhenDetached() {}

int ShowCommandLineAnswer(const char* text) {
  std::fputs(text, stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
