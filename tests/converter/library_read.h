// A calculator file read by the independent library, for the tests that
// check what the converter writes and what the level tool reads back.
#pragma once

#include <gtest/gtest.h>
// The library's headers use C's restrict, which C++ spells __restrict.
#define restrict __restrict
#include <tifiles.h>
#undef restrict

#include <string>

struct LibraryRead {
  int error = -1;
  unsigned entries = 0;
  std::string folder, name;
  int type = -1;
  std::string data;
  unsigned computedChecksum = 0, storedChecksum = 0;
};

inline LibraryRead ReadWithLibrary(const std::string& path) {
  LibraryRead read;
  FileContent* content = tifiles_content_create_regular(CALC_NONE);
  if (content == nullptr) return read;
  read.error = tifiles_file_read_regular(path.c_str(), content);
  // A read that fails frees the content itself: it is then no longer ours.
  if (read.error != 0) return read;
  read.entries = content->num_entries;
  if (read.entries > 0) {
    const VarEntry* entry = content->entries[0];
    read.folder = entry->folder;
    read.name = entry->name;
    read.type = entry->type;
    read.data.assign(reinterpret_cast<const char*>(entry->data), entry->size);
  }
  read.computedChecksum = content->checksum;
  read.storedChecksum = content->stored_checksum;
  tifiles_content_delete_regular(content);
  return read;
}

// The library's own set-up, once for a suite.
class LibraryReadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tifiles_library_init(); }
  static void TearDownTestSuite() { tifiles_library_exit(); }
};
