// What the fuzz targets share: a private working folder, whole-file helpers
// and a property check that stops the run with its reason.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz {

inline void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

inline void WriteFile(const char* name, const uint8_t* bytes, size_t size) {
  std::FILE* file = std::fopen(name, "wb");
  Require(file != nullptr, "a fixture file can be created");
  Require(size == 0 || std::fwrite(bytes, 1, size, file) == size, "a fixture file can be written");
  Require(std::fclose(file) == 0, "a fixture file can be closed");
}

inline bool ReadFile(const char* name, std::vector<uint8_t>& bytes) {
  bytes.clear();
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return false;
  uint8_t buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(file);
  return true;
}

// Empties the working folder, whatever a run left in it.
inline void ClearFolder() {
  DIR* folder = opendir(".");
  Require(folder != nullptr, "the private folder can be listed");
  std::vector<std::string> names;
  while (dirent* entry = readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
  }
  closedir(folder);
  for (const std::string& name : names) {
    if (unlink(name.c_str()) != 0) rmdir(name.c_str());
  }
}

// Makes a fresh folder of its own and moves into it, once per process, so
// that every file a target touches lies inside it.
inline void EnterPrivateFolder() {
  static bool entered = false;
  if (entered) return;
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/quillmoor-fuzz-XXXXXX";
  Require(mkdtemp(pattern.data()) != nullptr, "a private folder can be made");
  Require(chdir(pattern.c_str()) == 0, "the private folder can be entered");
  entered = true;
  static std::string folder = pattern;
  std::atexit([] {
    ClearFolder();
    if (chdir("/") == 0) rmdir(folder.c_str());
  });
}

// The names in the working folder, sorted, so a leftover file shows.
inline std::vector<std::string> FolderNames() {
  std::vector<std::string> names;
  DIR* folder = opendir(".");
  Require(folder != nullptr, "the private folder can be listed");
  while (dirent* entry = readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
  }
  closedir(folder);
  std::sort(names.begin(), names.end());
  return names;
}

// An input is a text (its length in the first byte) and the bytes after it.
// Every '/' in the text becomes '_', so a name from it stays in this folder.
inline bool SplitInput(const uint8_t* data, size_t size, std::string& text, std::vector<uint8_t>& rest) {
  if (size == 0) return false;
  size_t textSize = std::min<size_t>(data[0], size - 1);
  text.assign(reinterpret_cast<const char*>(data + 1), textSize);
  for (char& c : text) {
    if (c == '/') c = '_';
  }
  rest.assign(data + 1 + textSize, data + size);
  return true;
}

}  // namespace fuzz
