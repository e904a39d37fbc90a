// Files the platform tests put in the system's temporary folder: named after
// the process, as each test runs in a process of its own, in parallel, and
// removed when that process ends, so that runs leave nothing behind.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

inline std::string TempPath(const std::string& name) {
  struct Written {
    std::vector<std::string> paths;
    ~Written() {
      for (const std::string& path : paths) std::remove(path.c_str());
    }
  };
  static Written written;
  std::string path = testing::TempDir() + std::to_string(::getpid()) + "-" + name;
  written.paths.push_back(path);
  return path;
}
