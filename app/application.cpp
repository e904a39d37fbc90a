#include "app/application.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/endings.h"
#include "device/graphics_device.h"
#include "device/input_devices.h"
#include "device/tile_sheet.h"
#include "edit/edit_controller.h"
#include "edit/editor_state.h"
#include "edit/scene_rendering.h"
#include "level/crash_rescue.h"
#include "level/file_names.h"
#include "level/level_files.h"
#include "level/recovery_copy.h"
#include "level/startup_notices.h"
#include "platform/close_signals.h"
#include "platform/endings.h"
#include "platform/file_system.h"

namespace {

constexpr const char* kClassName = "Quillmoor2";
constexpr const char* kTitle = "Quillmoor";

// Exit status of the run: a failed start-up or a failed save must not end
// the way a good run does.
int exitStatus = 0;

// A folder without a tile sheet is most often no level folder at all: say
// where the editor looked and how to make one. The message box keeps its
// 127 characters, so this goes to standard error.
void ExplainMissingSheet(const std::string& sheetName) {
  if (PathEntryExists(sheetName.c_str()) || errno != ENOENT) return;
  std::error_code error;
  std::string folder = std::filesystem::current_path(error).string();
  std::fprintf(stderr,
               "%s is not in \"%s\", the folder the editor was started in. A level folder holds EX.BMP, EDIT.BMP "
               "and length.txt: make one with \"level-tool new FOLDER\" (or copy the demo folder) and start the "
               "editor there\n",
               sheetName.c_str(), folder.c_str());
}

}  // namespace

HRESULT ReportFatalError(HWND window, HRESULT code, const char* format, ...) {
  char text[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  exitStatus = 1;
  ReleaseDevices();
  MessageBoxA(window, text, kTitle, MB_OK);
  DestroyWindow(window);
  return code;
}

int InitEditor(HINSTANCE instance, int showCommand) {
  // What the program that started the editor has to tell the user (the
  // launcher: where the level folder is), first in the start-up box.
  if (const char* notice = std::getenv("QUILLMOOR_STARTUP_NOTICE"); notice != nullptr && notice[0] != 0) {
    AddStartupNotice(notice);
  }
  // Before the window: the display library keeps handlers it finds in place.
  InstallCloseSignals();
  WatchForEndings();

  WNDCLASSA windowClass = {};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = EditorWndProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(102));
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszMenuName = kClassName;
  windowClass.lpszClassName = kClassName;
  RegisterClassA(&windowClass);

  HWND window = CreateWindowExA(WS_EX_TOPMOST, kClassName, kTitle, WS_POPUP, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, instance, nullptr);
  if (!window) {
    exitStatus = 1;
    return 1;
  }
  ShowWindow(window, showCommand);
  UpdateWindow(window);
  SetFocus(window);

  const char* failureText = nullptr;
  HRESULT result = InitDisplay(window, &failureText);
  if (result != DD_OK) return ReportFatalError(window, result, "%s", failureText);

  // Kits made on other systems come with these names in any case.
  std::string sheetName, imagesName;
  if (const char* refusal = ResolveFileName("EX.BMP", sheetName, ": tiles loading FAILED")) {
    return ReportFatalError(window, 0, "%s", refusal);
  }

  // Each refusal names the file and why before the words that end it.
  std::string loadRefusal = LoadTileSheet(sheetName);
  if (!loadRefusal.empty()) {
    ExplainMissingSheet(sheetName);
    return ReportFatalError(window, 0, "%s", loadRefusal.c_str());
  }
  ShowCursor(FALSE);
  if (const char* refusal = ResolveFileName("EDIT.BMP", imagesName, ": editor images loading FAILED")) {
    return ReportFatalError(window, 0, "%s", refusal);
  }
  loadRefusal = LoadEditorImages(imagesName);
  if (!loadRefusal.empty()) return ReportFatalError(window, 0, "%s", loadRefusal.c_str());

  if (InitInput(instance, window, &failureText) != DI_OK) return ReportFatalError(window, 0, "%s", failureText);

  // The level's own refusals are data, never a format.
  if (const char* refusal = LoadLevel(kLevelForEditing)) return ReportFatalError(window, 0, "%s", refusal);
  // Under the level's lock: a copy left by a run that never saved.
  if (const char* recovered = OpenRecoveryCopy(levelSettings.levelFileName)) {
    AddStartupNotice(recovered);
  } else {
    ReportPlannedBackup();
  }
  // One box for everything that changes what this session will save.
  if (!StartupNotices().empty()) MessageBoxA(window, StartupNotices().c_str(), kTitle, MB_OK);
  StartRecoveryCopies(levelSettings.levelFileName);
  PrepareCrashRescue();
  return 0;
}

void RunFrame() {
  UpdateInput();
  NoteLevelChanges();
  RenderFrame();
  PresentFrame();
}

LRESULT EditorWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      ReleaseDevices();
      if (const char* report = SaveLevelAtExit()) {
        // Started from a desktop menu, the user sees only the box.
        exitStatus = 1;
        MessageBoxA(window, report, kTitle, MB_OK);
      }
      // Only a user who closed the editor is there to read a box.
      if (const char* kept = KeptChangedLevelNotice(); kept[0] != 0) {
        if (OutsideCloseRequested()) {
          std::fprintf(stderr, "%s\n", kept);
        } else {
          MessageBoxA(window, kept, kTitle, MB_OK);
        }
      }
      PostQuitMessage(exitStatus);
      return 0;
    case WM_ACTIVATEAPP:
      editorState.appActive = wParam == 1 || wParam == 2;
      return 0;
    case WM_SETCURSOR:
      SetCursor(nullptr);
      return 1;
    case WM_KEYDOWN:
      // The repeats of an Esc that closed the tile picker close nothing.
      if (wParam == VK_ESCAPE && (lParam & kKeyWasDown) != 0 && editorState.escapeUsedByPicker) return 0;
      if (wParam == VK_ESCAPE || wParam == VK_F12) {
        PostMessageA(window, WM_CLOSE, 0, 0);
        return 0;
      }
      // Shift and Ctrl as they were when the key went down.
      HandleEditKey(wParam, GetKeyState(static_cast<int>(VK_SHIFT)) < 0, GetKeyState(static_cast<int>(VK_CONTROL)) < 0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

int WinMain(HINSTANCE instance, HINSTANCE, const char*, int showCommand) {
  if (InitEditor(instance, showCommand) != 0) return exitStatus;
  for (;;) {
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!GetMessageA(&msg, nullptr, 0, 0)) return static_cast<int>(msg.wParam);
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else if (editorState.appActive) {
      RunFrame();
    } else {
      WaitMessage();
    }
  }
}
