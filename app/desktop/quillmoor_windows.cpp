// quillmoor.exe [--prompt]: what the Start menu's entries of the installed
// kit run, the Windows counterpart of the quillmoor command (quillmoor.sh).
// It takes the level folder, %QUILLMOOR_HOME% or else Quillmoor in the
// Documents folder as Windows knows it (which OneDrive or a policy may have
// moved elsewhere), fills it from the demo when it holds none of the kit's
// files, never replacing a file, and starts the editor there, telling it
// for its start-up box where the folder is; with --prompt, a command prompt
// there with the kit's programs on its PATH. The kit's layout is the
// installer's: this program, editor.exe and the others in bin\, the demo
// in share\quillmoor\demo\ beside bin\.
//
// A program of its own, on the system's wide-character calls: it uses none
// of the platform layer's stand-ins, so <windows.h> may be included here.
// It writes the demo's files through the kit's safe replace, as every
// writer of the kit does.
#include <windows.h>
// After <windows.h>, which they need.
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/safe_replace.h"
#include "platform/system_text.h"

namespace {

constexpr const wchar_t* kKitFiles[] = {L"EX.BMP", L"EDIT.BMP", L"length.txt", L"vmr.lvl"};
constexpr const wchar_t* kTitle = L"Quillmoor";
// More than any demo file holds; a larger one is no demo file.
constexpr DWORD kLargestDemoFile = 64u << 20;

// Between the system's names (wchar_t is UTF-16 here) and the kit's UTF-8.
std::string Utf8(const std::wstring& text) {
  return Utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::wstring Wide(const std::string& text) {
  std::u16string wide;
  Utf16FromUtf8(text, wide);
  return std::wstring(wide.begin(), wide.end());
}

// The system's words for an error, without the final full stop and line end.
std::wstring SystemText(DWORD error) {
  wchar_t* text = nullptr;
  DWORD size =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = size > 0 ? std::wstring(text, size) : L"error " + std::to_wstring(error);
  LocalFree(text);
  while (!words.empty() &&
         (words.back() == L'\n' || words.back() == L'\r' || words.back() == L'.' || words.back() == L' '))
    words.pop_back();
  return words;
}

// A refusal goes to standard error where there is one (a command prompt
// with 2> redirected, a test), else into a box: a Start-menu entry has no
// console to show it.
int Refuse(const std::wstring& text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  std::string line = Utf8(L"quillmoor: " + text + L"\n");
  if (err == nullptr || err == INVALID_HANDLE_VALUE ||
      !WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
    MessageBoxW(nullptr, text.c_str(), kTitle, MB_OK | MB_ICONERROR);
  }
  return 1;
}

std::wstring Variable(const wchar_t* name) {
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return L"";
  std::wstring value(size, L'\0');
  size = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(size);
  return value;
}

std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

// The level folder as a full name: %QUILLMOOR_HOME%, else Quillmoor in the
// Documents folder. False with the reason when Windows tells no Documents
// folder.
bool FindLevelFolder(std::wstring& folder, std::wstring& reason) {
  std::wstring home = Variable(L"QUILLMOOR_HOME");
  if (home.empty()) {
    wchar_t* documents = nullptr;
    HRESULT result = SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_CREATE, nullptr, &documents);
    if (FAILED(result)) {
      reason =
          L"Windows tells no Documents folder (" + SystemText(static_cast<DWORD>(result)) +
          L"), so the level folder Documents\\Quillmoor can't be found; set QUILLMOOR_HOME to a folder of your own";
      CoTaskMemFree(documents);
      return false;
    }
    home = std::wstring(documents) + L"\\Quillmoor";
    CoTaskMemFree(documents);
  }
  DWORD size = GetFullPathNameW(home.c_str(), 0, nullptr, nullptr);
  if (size == 0) {
    folder = home;
    return true;
  }
  folder.assign(size, L'\0');
  size = GetFullPathNameW(home.c_str(), size, folder.data(), nullptr);
  folder.resize(size);
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return true;
}

// Whether the folder holds one of the kit's files, in any case. False with
// the reason in `reason` also when it can't be listed.
bool HoldsKit(const std::wstring& folder, bool& holds, std::wstring& reason) {
  holds = false;
  WIN32_FIND_DATAW found;
  HANDLE search =
      FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return true;
    reason = folder + L": the folder cannot be listed (" + SystemText(error) +
             L"), so it can't be told whether it holds a level already; nothing was copied";
    return false;
  }
  do {
    for (const wchar_t* kit : kKitFiles) {
      if (CompareStringOrdinal(found.cFileName, -1, kit, -1, TRUE) == CSTR_EQUAL) holds = true;
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return true;
}

// A demo file, read whole: a folder or a device in its place is refused.
bool ReadDemoFile(const std::wstring& path, const wchar_t* name, std::string& bytes, std::wstring& reason) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    DWORD attributes = GetFileAttributesW(path.c_str());
    reason = std::wstring(L"the demo's ") + name + L" (" + path + L") " +
             (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                  ? L"is a folder, not a file"
              : error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                  ? L"is missing"
                  : L"cannot be read (" + SystemText(error) + L")") +
             L"; nothing was copied";
    return false;
  }
  LARGE_INTEGER size;
  bool ok = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart <= kLargestDemoFile;
  if (!ok) {
    CloseHandle(file);
    reason = std::wstring(L"the demo's ") + name + L" (" + path + L") is not a file of the kit; nothing was copied";
    return false;
  }
  bytes.resize(static_cast<size_t>(size.QuadPart));
  DWORD got = 0;
  ok = bytes.empty() ||
       (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size());
  DWORD error = GetLastError();
  CloseHandle(file);
  if (!ok)
    reason = std::wstring(L"the demo's ") + name + L" (" + path + L") cannot be read (" + SystemText(error) +
             L"); nothing was copied";
  return ok;
}

// A demo file placed, and what tells it from another put there since.
struct PlacedFile {
  std::string name;
  EntryInfo entry;
  bool known = false;
};

// The demo's files, each written under a hidden temporary name, complete and
// on disk, then given its own name only where no file has it (the safe
// replace's form that never replaces). When one fails, the ones placed
// before it go again, and the folder too when it was made for them, so
// nothing is left half made.
bool CopyDemo(const std::wstring& demo, const std::wstring& folder, bool madeFolder, std::wstring& reason) {
  std::vector<std::string> contents;
  for (const wchar_t* name : kKitFiles) {
    contents.emplace_back();
    if (!ReadDemoFile(demo + L"\\" + name, name, contents.back(), reason)) return false;
  }
  const char* const kPattern = ".quillmoor-XXXXXX";
  HeldFolder held;
  if (!HoldFolder(Utf8(folder), held)) {
    reason = folder + L": the folder cannot be opened (" + Wide(std::strerror(errno)) + L"); nothing was copied";
    return false;
  }
  RemoveStaleTemporaries(held, kPattern);
  std::vector<PlacedFile> placed;
  bool ok = true;
  for (size_t i = 0; ok && i < std::size(kKitFiles); ++i) {
    const std::string name = Utf8(kKitFiles[i]);
    const std::wstring target = folder + L"\\" + kKitFiles[i];
    SafeReplace file;
    PrepareReplaceIn(file, held, "", kPattern);
    file.hidden = true;
    file.mode = DefaultFileMode();
    if (BeginReplace(file) && WriteReplace(file, contents[i].data(), contents[i].size()) &&
        CommitWithoutReplacing(file, name)) {
      // The temporary's hidden attribute came along with the rename.
      SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
      PlacedFile made{name, {}, false};
      made.known = ReadEntryIn(held, name.c_str(), made.entry);
      placed.push_back(made);
      continue;
    }
    ok = false;
    if (file.failedStep == kReplaceName && file.error == EEXIST) {
      reason = target + L" was made by another program meanwhile; it is left as it is, and nothing was copied";
    } else {
      reason = (file.failedStep == kReplaceCreate ? folder : target) + L": " + Wide(DescribeReplaceFailure(file)) +
               L"; nothing was copied";
    }
    // The temporary file goes with the replace, at the end of this round.
  }
  if (!ok) {
    for (auto file = placed.rbegin(); file != placed.rend(); ++file) {
      // Only while it is still the file made here.
      EntryInfo now;
      if (file->known && ReadEntryIn(held, file->name.c_str(), now) &&
          std::equal(std::begin(now.identity), std::end(now.identity), std::begin(file->entry.identity))) {
        RemoveIn(held, file->name.c_str());
      }
    }
  }
  // Let go first: a held folder can't be removed.
  ReleaseFolder(held);
  if (!ok && madeFolder) RemoveEmptyFolder(Utf8(folder));
  return ok;
}

// A command line's one argument, quoted as CommandLineToArgvW reads it.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

// Starts the program in the folder with this process's environment and its
// standard handles, when it has any; waits for it when asked.
int Start(const std::wstring& program, std::wstring commandLine, const std::wstring& folder, bool newConsole,
          bool wait) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  HANDLE handles[] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)};
  bool given = !newConsole;
  for (HANDLE handle : handles) given = given && handle != nullptr && handle != INVALID_HANDLE_VALUE;
  if (given) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = handles[0];
    startup.hStdOutput = handles[1];
    startup.hStdError = handles[2];
  }
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, given ? TRUE : FALSE,
                      newConsole ? CREATE_NEW_CONSOLE : 0, nullptr, folder.c_str(), &startup, &process)) {
    return Refuse(program + L" cannot be started (" + SystemText(GetLastError()) + L")");
  }
  CloseHandle(process.hThread);
  DWORD status = 0;
  if (wait) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &status);
  }
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  bool prompt = false;
  if (count == 2 && std::wstring(arguments[1]) == L"--prompt") {
    prompt = true;
  } else if (count > 1) {
    return Refuse(L"unknown command line \"" + std::wstring(arguments[1]) +
                  L"\": quillmoor.exe starts the editor in Documents\\Quillmoor, and quillmoor.exe --prompt a command "
                  L"prompt there");
  }
  LocalFree(arguments);

  const std::wstring bin = Wide(ProgramFolder());
  if (bin.empty()) return Refuse(L"Windows does not tell the program's folder, where the kit is");
  const std::wstring demo = FolderOf(bin) + L"\\share\\quillmoor\\demo";
  std::wstring folder, reason;
  if (!FindLevelFolder(folder, reason)) return Refuse(reason);

  DWORD attributes = GetFileAttributesW(folder.c_str());
  bool madeFolder = false;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    int made = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS) {
      return Refuse(folder + L": the folder cannot be made (" + SystemText(static_cast<DWORD>(made)) + L")");
    }
    madeFolder = made == ERROR_SUCCESS;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return Refuse(folder + L" is a file, not a folder; set QUILLMOOR_HOME to a folder of your own");
  }
  bool holds = false;
  if (!HoldsKit(folder, holds, reason)) return Refuse(reason);
  // The editor's start-up box says where the level is the first time, as a
  // start from the Start menu shows no other output.
  if (!holds) {
    if (!CopyDemo(demo, folder, madeFolder, reason)) return Refuse(reason);
    SetEnvironmentVariableW(L"QUILLMOOR_STARTUP_NOTICE",
                            (L"Your level folder is " + folder +
                             L": the demo level was put there to start with, and the editor saves it there.")
                                .c_str());
  } else {
    SetEnvironmentVariableW(L"QUILLMOOR_STARTUP_NOTICE", nullptr);
  }

  if (prompt) {
    SetEnvironmentVariableW(L"QUILLMOOR_STARTUP_NOTICE", nullptr);
    std::wstring path = Variable(L"PATH");
    SetEnvironmentVariableW(L"PATH", (bin + (path.empty() ? L"" : L";" + path)).c_str());
    std::wstring shell = Variable(L"COMSPEC");
    if (shell.empty()) {
      wchar_t system[MAX_PATH];
      UINT size = GetSystemDirectoryW(system, MAX_PATH);
      shell = std::wstring(system, size < MAX_PATH ? size : 0) + L"\\cmd.exe";
    }
    return Start(shell,
                 Quoted(shell) +
                     L" /k \"title Quillmoor command prompt & echo editor edits the level in this folder, converter "
                     L"packs it for the calculator, level-tool --help lists the level tool's commands.\"",
                 folder, true, false);
  }
  const std::wstring editor = bin + L"\\editor.exe";
  return Start(editor, Quoted(editor), folder, false, true);
}
