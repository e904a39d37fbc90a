// A stand-in for cmd.exe in the installer check (COMSPEC): writes where it
// was started, its command line and its PATH, in UTF-8, to the file that
// RECORD_START names, and ends.
#include <windows.h>

#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(size > 0 ? size : 0, '\0');
  if (size > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
  return bytes;
}

std::wstring Variable(const wchar_t* name) {
  std::wstring value(32768, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
  return value;
}

}  // namespace

int wmain() {
  std::wstring folder(32768, L'\0');
  folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
  std::string record =
      Utf8(L"folder: " + folder + L"\ncommand line: " + GetCommandLineW() + L"\nPATH: " + Variable(L"PATH") + L"\n");
  HANDLE file = CreateFileW(Variable(L"RECORD_START").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  bool ok = WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr) != 0;
  CloseHandle(file);
  return ok ? 0 : 1;
}
