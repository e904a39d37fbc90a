#include "app/application.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "app/endings.h"
#include "app/window_title.h"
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
#include "level/width_notices.h"
#include "platform/close_signals.h"
#include "platform/endings.h"
#include "platform/file_system.h"
#include "platform/kit_commands.h"
#include "platform/system_text.h"

namespace {

constexpr const char* kClassName = "Quillmoor2";
constexpr const char* kTitle = "Quillmoor";

// Exit status of the run: a failed start-up or a failed save must not end
// the way a good run does.
int exitStatus = 0;

// A folder without a tile sheet is most often no level folder at all: the
// way out says where the editor looked and how to make one, with the
// commands as they are typed where it runs.
std::string ExplainMissingSheet(const std::string& sheetName) {
  if (PathEntryExists(sheetName.c_str()) || errno != ENOENT) return "";
  std::string folder = CurrentFolder();
  return sheetName + " is not in " + QuoteForMessage(folder, std::string::npos) +
         ". A level folder holds EX.BMP, EDIT.BMP and length.txt. To make one: " + KitCommand(KitProgram::LevelTool) +
         " new FOLDER (or copy the demo level's folder); then start the editor there: " +
         KitCommand(KitProgram::Editor) + " FOLDER";
}

// The way out of a sheet or editor images that were refused: where the
// editor looked and how to make a level folder when the sheet is missing,
// how to make a file the editor takes when its bytes were refused; empty
// when there is none.
std::string ExplainRefusedImages(const std::string& name, bool sheet) {
  std::string wayOut = sheet ? ExplainMissingSheet(name) : "";
  if (!wayOut.empty()) return wayOut;
  wayOut = DescribeBitmapWayOut(name);
  if (!wayOut.empty()) wayOut[0] = static_cast<char>(wayOut[0] - 'a' + 'A');
  return wayOut;
}

// A refused sheet or editor images, with the way out after a blank line:
// the box shows it whole below the refusal's 127 characters.
HRESULT RefuseImages(HWND window, const std::string& refusal, const std::string& name, bool sheet) {
  std::string wayOut = ExplainRefusedImages(name, sheet);
  if (wayOut.empty()) return ReportFatalError(window, 0, "%s", refusal.c_str());
  return ReportFatalError(window, 0, "%s\n\n%s", refusal.c_str(), wayOut.c_str());
}

}  // namespace

HRESULT ReportFatalError(HWND window, HRESULT code, const char* format, ...) {
  char formatted[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(formatted, sizeof formatted, format, args);
  va_end(args);
  // The reason keeps the 127 characters of a box; the way out after it,
  // past a blank line, is shown whole.
  std::string text = formatted;
  size_t wayOut = text.find("\n\n");
  std::string reason = text.substr(0, wayOut);
  // Cut between letters: a name's letter of several bytes is shown whole or
  // not at all.
  reason.resize(Utf8PrefixLength(reason, kMessageLimit));
  text = wayOut == std::string::npos ? reason : reason + text.substr(wayOut);
  exitStatus = 1;
  ReleaseDevices();
  MessageBoxA(window, text.c_str(), kTitle, MB_OK | MB_ICONERROR);
  DestroyWindow(window);
  return code;
}

int InitEditor(HINSTANCE instance, int showCommand) {
  // What the program that started the editor has to tell the user (the
  // launcher: where the level folder is), first in the start-up box.
  if (const std::string notice = EnvironmentValue("QUILLMOOR_STARTUP_NOTICE"); !notice.empty()) {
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
  if (!loadRefusal.empty()) return RefuseImages(window, loadRefusal, sheetName, true);
  ShowCursor(FALSE);
  if (const char* refusal = ResolveFileName("EDIT.BMP", imagesName, ": editor images loading FAILED")) {
    return ReportFatalError(window, 0, "%s", refusal);
  }
  loadRefusal = LoadEditorImages(imagesName);
  if (!loadRefusal.empty()) return RefuseImages(window, loadRefusal, imagesName, false);

  if (InitInput(instance, window, &failureText) != DI_OK) return ReportFatalError(window, 0, "%s", failureText);

  // The level's own refusals are data, never a format.
  if (const char* refusal = LoadLevel(kLevelForEditing)) return ReportFatalError(window, 0, "%s", refusal);
  // The cells as the level file holds them: the title's mark says when the
  // level differs from them (a recovery copy opened below does at once).
  RememberSavedLevel(window, levelSettings.levelFileName);
  // Under the level's lock: a copy left by a run that never saved.
  if (const char* recovered = OpenRecoveryCopy(levelSettings.levelFileName)) {
    AddStartupNotice(recovered);
  } else {
    // The level file holds the cells: a killed exit's save the start
    // finished wrote them there.
    RememberSavedLevel(window, levelSettings.levelFileName);
    ReportPlannedBackup();
  }
  // A level an earlier session could not keep here went to the user's own
  // rescues folder.
  ReportRescuesOfThisFolder();
  // One box for everything that changes what this session will save.
  if (!StartupNotices().empty()) MessageBoxA(window, StartupNotices().c_str(), kTitle, MB_OK | MB_ICONWARNING);
  NoteTitleChanges();
  StartRecoveryCopies(levelSettings.levelFileName);
  PrepareCrashRescue();
  return 0;
}

void RunFrame() {
  UpdateInput();
  NoteLevelChanges();
  NoteTitleChanges();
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
        MessageBoxA(window, report, kTitle, MB_OK | MB_ICONERROR);
      }
      // Only a user who closed the editor is there to read a box.
      for (const char* notice : {KeptChangedLevelNotice(), MovedFolderNotice()}) {
        if (notice[0] == 0) continue;
        if (OutsideCloseRequested()) {
          std::fprintf(stderr, "%s\n", notice);
        } else {
          MessageBoxA(window, notice, kTitle, MB_OK | MB_ICONWARNING);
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
      const bool repeat = (lParam & kKeyWasDown) != 0;
      for (KeyControl found = FindKeyControl(wParam, shift, control, false, Where::Editor); found.control != nullptr;
           found = FindKeyControl(wParam, shift, control, false, Where::Editor, found.control)) {
        if (found.control->action == Action::Drop) {
          // The repeats of an Esc that dropped a block or the selection
          // quit nothing; a new press may.
          if (!repeat) editorState.escapeUsedForDrop = false;
          if (repeat && editorState.escapeUsedForDrop) break;
          if (HandleEditKey(*found.control, *found.binding)) {
            editorState.escapeUsedForDrop = true;
            break;
          }
          continue;
        }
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

int WinMain(HINSTANCE instance, HINSTANCE, const char* commandLine, int showCommand) {
  // The level folder or file named on the command line: the editor starts
  // there, as if started there. Refused before any window opens.
  if (commandLine != nullptr && commandLine[0] != 0) {
    if (const char* refusal = EnterLevelFolder(commandLine)) {
      MessageBoxA(nullptr, refusal, kTitle, MB_OK | MB_ICONERROR);
      return 1;
    }
  }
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
