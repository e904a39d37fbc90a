/*
 * Keeps the notices in one string for the whole process, blank lines between them.
 */
#include "level/startup_notices.h"

namespace {
std::string notices;
}

void AddStartupNotice(const std::string& text) {
  if (!notices.empty()) notices += "\n\n";
  notices += text;
}

const std::string& StartupNotices() { return notices; }

void ClearStartupNotices() { notices.clear(); }
