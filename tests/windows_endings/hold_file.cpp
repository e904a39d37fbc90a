// Holds a file open as a virus scanner or a sync tool does (read and write
// shared, delete not), so that no other program can replace or rename it
// meanwhile; for the tests of what the editor does then, under wine.
//   hold_file.exe PATH READY RELEASE
// Makes the file READY once PATH is held, and lets it go once RELEASE
// exists (at most two minutes, a guard against a test that never says so).
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: hold_file.exe PATH READY RELEASE\n", stderr);
    return 2;
  }
  HANDLE held = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_file: %s can't be opened (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  HANDLE ready = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
  for (int waited = 0; GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES && waited < 120000; waited += 10) {
    Sleep(10);
  }
  CloseHandle(held);
  return 0;
}
