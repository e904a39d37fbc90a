#include "app/application.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/endings.h"
#include "device/graphics_device.h"
#include "device/input_devices.h"
#include "device/tile_sheet.h"
#include "edit/controls.h"
#include "edit/edit_controller.h"
#include "edit/editor_state.h"
#include "edit/scene_rendering.h"
#include "level/crash_rescue.h"
#include "level/file_names.h"
#include "level/level_files.h"
#include "level/recovery_copy.h"
#include "level/rescue_files.h"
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

// A sheet or editor images whose bytes were refused: how to make one the
// editor takes. The message box keeps its 127 characters for the refusal
// itself, so this goes to standard error, before the box.
void ExplainWayOut(const std::string& name) {
  std::string wayOut = DescribeBitmapWayOut(name, LevelToolName(editorProgramName, "editor"));
  if (wayOut.empty()) return;
  wayOut[0] = static_cast<char>(wayOut[0] - 'a' + 'A');
  std::fprintf(stderr, "%s\n", wayOut.c_str());
}

}  // namespace

const char* editorProgramName = nullptr;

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
    ExplainWayOut(sheetName);
    return ReportFatalError(window, 0, "%s", loadRefusal.c_str());
  }
  ShowCursor(FALSE);
  if (const char* refusal = ResolveFileName("EDIT.BMP", imagesName, ": editor images loading FAILED")) {
    return ReportFatalError(window, 0, "%s", refusal);
  }
  loadRefusal = LoadEditorImages(imagesName);
  if (!loadRefusal.empty()) {
    ExplainWayOut(imagesName);
    return ReportFatalError(window, 0, "%s", loadRefusal.c_str());
  }

  if (InitInput(instance, window, &failureText) != DI_OK) return ReportFatalError(window, 0, "%s", failureText);

  // The level's own refusals are data, never a format.
  if (const char* refusal = LoadLevel(kLevelForEditing)) return ReportFatalError(window, 0, "%s", refusal);
  // Under the level's lock: a copy left by a run that never saved.
  if (const char* recovered = OpenRecoveryCopy(levelSettings.levelFileName)) {
    AddStartupNotice(recovered);
  } else {
    ReportPlannedBackup();
  }
  // A level an earlier session could not keep here went to the user's own
  // rescues folder.
  ReportRescuesOfThisFolder();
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
      for (const char* notice : {KeptChangedLevelNotice(), MovedFolderNotice()}) {
        if (notice[0] == 0) continue;
        if (OutsideCloseRequested()) {
          std::fprintf(stderr, "%s\n", notice);
        } else {
          MessageBoxA(window, notice, kTitle, MB_OK);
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
    case WM_KEYDOWN: {
      // Shift and Ctrl as they were when the key went down; a key pressed
      // with Alt is the system's and never comes here.
      bool shift = GetKeyState(static_cast<int>(VK_SHIFT)) < 0;
      bool control = GetKeyState(static_cast<int>(VK_CONTROL)) < 0;
      // The repeats of the key that closed the tile picker close nothing.
      KeyControl inPicker = FindKeyControl(wParam, shift, control, false, Where::Picker);
      if (inPicker.control != nullptr && inPicker.control->action == Action::ClosePicker &&
          (lParam & kKeyWasDown) != 0 && editorState.escapeUsedByPicker) {
        return 0;
      }
      // Each row that takes the key, until one does something with it.
      for (KeyControl found = FindKeyControl(wParam, shift, control, false, Where::Editor); found.control != nullptr;
           found = FindKeyControl(wParam, shift, control, false, Where::Editor, found.control)) {
        if (found.control->action == Action::Quit) {
          PostMessageA(window, WM_CLOSE, 0, 0);
          break;
        }
        if (HandleEditKey(*found.control, *found.binding)) break;
      }
      return 0;
    }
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
