// The one window of the editor, its message queue, the message box and the
// clock. Window events come from the backend and are turned into messages.
#include "platform/win32.h"

#include <time.h>

#include <cstdio>
#include <cstring>

#include "platform/debugger_text.h"
#include "platform/endings.h"
#include "platform/platform.h"

// The procedure is copied from the window's class at creation. A handle counts only while alive is
// true; destroying is true only while DestroyWindow runs the procedure with WM_DESTROY, which
// turns away a nested DestroyWindow and new posts.
struct PlatformWindow {
  WNDPROC procedure;
  bool alive;
  bool destroying;
};

struct PlatformModule {
  int unused;
};

namespace {

constexpr int kHandleCursor = 1;
constexpr int kHandleBrush = 2;

constexpr int kClassLimit = 4;
constexpr size_t kClassNameLimit = 64;

// Ordinary messages leave these slots free, so a close request and the quit
// message always find room.
constexpr int kQueueCapacity = 256;
// Ordinary messages stop at 254 of the 256 slots.
constexpr int kReservedSlots = 2;

struct WindowClass {
  char name[kClassNameLimit];
  WNDPROC procedure;
};

// A ring: first is the slot of the oldest message and count says how many follow, wrapping past
// the end. With first 255 and count 2 the messages lie in slots 255 and 0.
struct MessageQueue {
  MSG messages[kQueueCapacity];
  int first;
  int count;
};

constexpr BYTE kShiftDown = 1;
constexpr BYTE kControlDown = 2;

struct WindowSystem {
  WindowClass classes[kClassLimit];
  int classCount;
  PlatformWindow window;
  HWND focus;
  HCURSOR cursor;
  int cursorCount;
  MessageQueue queue;
  BYTE keyState;  // of the message last taken
};

// Static storage starts zeroed: no class, no live window, no focus, an empty queue and a cursor
// count of 0.
WindowSystem desktop;
PlatformModule module;
PlatformHandle arrowCursor{kHandleCursor};
PlatformHandle blackBrush{kHandleBrush};

// The address is compared before alive is read, so a handle that points elsewhere is not followed.
bool IsLive(HWND window) { return window != nullptr && window == &desktop.window && window->alive; }

// Position 0 is the oldest message; position count is the free slot that Enqueue fills.
MSG& QueueSlot(int position) { return desktop.queue.messages[(desktop.queue.first + position) % kQueueCapacity]; }

bool IsQueued(HWND window, UINT message) {
  for (int i = 0; i < desktop.queue.count; ++i) {
    const MSG& msg = QueueSlot(i);
    if (msg.hwnd == window && msg.message == message) return true;
  }
  return false;
}

// A message that finds its limit reached is dropped without a word to the caller. The time is the
// backend's clock, or 0 without a backend.
void Enqueue(HWND window, UINT message, WPARAM wParam, LPARAM lParam, BYTE keyState = 0) {
  MessageQueue& queue = desktop.queue;
  bool essential = message == WM_QUIT || message == WM_CLOSE;
  // One waiting close or quit says all that a second one would.
  if (essential && IsQueued(window, message)) return;
  int limit = essential ? kQueueCapacity : kQueueCapacity - kReservedSlots;
  if (queue.count >= limit) return;
  Backend* backend = PlatformBackend();
  QueueSlot(queue.count) = MSG{window, message, wParam, lParam, backend != nullptr ? backend->Ticks() : 0, keyState};
  ++queue.count;
}

// Packs the queue in place: kept is never ahead of i, so a write lands only on a slot already
// read. WM_QUIT from PostQuitMessage carries no window, so a quit posted while the window is
// destroyed stays.
void DropMessagesFor(HWND window) {
  MessageQueue& queue = desktop.queue;
  int kept = 0;
  for (int i = 0; i < queue.count; ++i) {
    MSG msg = QueueSlot(i);
    if (msg.hwnd != window) QueueSlot(kept++) = msg;
  }
  queue.count = kept;
}

void QueueEvent(const BackendEvent& event) {
  HWND window = &desktop.window;
  if (!window->alive) return;
  switch (event.type) {
    case BackendEventType::Key: {
      // A repeat count of 1, and whether the key was down already.
      LPARAM lParam = 1 | (event.repeat ? kKeyWasDown : 0);
      BYTE keyState = static_cast<BYTE>((event.shift ? kShiftDown : 0) | (event.control ? kControlDown : 0));
      Enqueue(window, WM_KEYDOWN, event.wParam, lParam, keyState);
      break;
    }
    case BackendEventType::Close:
      Enqueue(window, WM_CLOSE, 0, 0);
      break;
    case BackendEventType::Activate:
      Enqueue(window, WM_ACTIVATEAPP, event.wParam, 0);
      break;
  }
}

// A close request from a signal is a close like the window's own; the queue
// keeps one waiting close at most, and none once the window is gone.
void TakeOutsideCloseRequest() {
  if (OutsideCloseRequested()) QueueEvent(BackendEvent{BackendEventType::Close, 0});
}

// Moves what the backend has ready into the queue without waiting; QueueEvent discards it when the
// window is gone.
void TakePendingEvents() {
  TakeOutsideCloseRequest();
  Backend* backend = PlatformBackend();
  if (backend == nullptr) return;
  BackendEvent event;
  while (backend->NextEvent(&event, false)) QueueEvent(event);
}

// Blocks in the backend until a message waits; false when none can come. A
// backend's wait gives up early when a close request comes from outside.
bool WaitForMessage() {
  TakePendingEvents();
  Backend* backend = PlatformBackend();
  // An event need not become a message, as QueueEvent may discard it, so the loop asks again until
  // something is queued.
  while (desktop.queue.count == 0) {
    BackendEvent event;
    if (backend != nullptr && backend->NextEvent(&event, true)) {
      QueueEvent(event);
    } else if (OutsideCloseRequested() && desktop.window.alive) {
      // Reached only with a live window. Without that test a request would queue nothing once the
      // window is gone, and the loop would spin on a count of 0.
      TakeOutsideCloseRequest();
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
  if (windowClass == nullptr || windowClass->lpszClassName == nullptr || windowClass->lpfnWndProc == nullptr) return 0;
  // The longest name is 63 characters, so that it fits the 64 bytes with its ending zero; the
  // strcpy below relies on this.
  if (std::strlen(windowClass->lpszClassName) >= kClassNameLimit) return 0;
  for (int i = 0; i < desktop.classCount; ++i) {
    if (std::strcmp(desktop.classes[i].name, windowClass->lpszClassName) == 0) return 0;
  }
  if (desktop.classCount == kClassLimit) return 0;
  WindowClass& entry = desktop.classes[desktop.classCount++];
  std::strcpy(entry.name, windowClass->lpszClassName);
  entry.procedure = windowClass->lpfnWndProc;
  // Classes are never removed, so the new count is the class's own number: the first gets 1, and 0
  // is left to mean failure.
  return static_cast<ATOM>(desktop.classCount);
}

HWND CreateWindowExA(DWORD, const char* className, const char* title, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                     void*) {
  if (className == nullptr || desktop.window.alive) return nullptr;
  WNDPROC procedure = nullptr;
  for (int i = 0; i < desktop.classCount; ++i) {
    if (std::strcmp(desktop.classes[i].name, className) == 0) procedure = desktop.classes[i].procedure;
  }
  if (procedure == nullptr) return nullptr;
  Backend* backend = PlatformBackend();
  // The backend is asked before desktop.window changes, so a refusal leaves no half-made window.
  // Without a backend the window is made as state alone.
  if (backend != nullptr && (backend->FailInit("window") || !backend->OpenWindow(title != nullptr ? title : ""))) {
    return nullptr;
  }
  desktop.window = PlatformWindow{procedure, true, false};
  return &desktop.window;
}

// The activation calls the procedure directly, ahead of what is queued. FALSE is no failure here:
// in Win32 it says that the window was hidden before.
BOOL ShowWindow(HWND window, int showCommand) {
  if (!IsLive(window)) return FALSE;
  // As on a desktop, showing activates the application before the call returns.
  if (showCommand != 0) window->procedure(window, WM_ACTIVATEAPP, 1, 0);
  return FALSE;
}

BOOL UpdateWindow(HWND window) { return IsLive(window) ? TRUE : FALSE; }

HWND SetFocus(HWND window) {
  HWND previous = desktop.focus;
  if (IsLive(window)) desktop.focus = window;
  return previous;
}

// The order matters: the procedure gets WM_DESTROY while the handle is still live, then alive goes
// false, and only then is the queue cleared, so that messages queued during the procedure go too.
BOOL DestroyWindow(HWND window) {
  if (!IsLive(window) || window->destroying) return FALSE;
  window->destroying = true;
  window->procedure(window, WM_DESTROY, 0, 0);
  window->alive = false;
  window->destroying = false;
  if (desktop.focus == window) desktop.focus = nullptr;
  DropMessagesFor(window);
  if (Backend* backend = PlatformBackend()) backend->CloseWindow();
  return TRUE;
}

BOOL SetWindowTextA(HWND window, const char* title) {
  if (!IsLive(window)) return FALSE;
  if (Backend* backend = PlatformBackend()) backend->SetTitle(title != nullptr ? title : "");
  return TRUE;
}

// A close ends in DestroyWindow only if the window's procedure passes WM_CLOSE on to here.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) DestroyWindow(window);
  return 0;
}

int GetSystemMetrics(int index) {
  if (index == SM_CXSCREEN) return kScreenWidth;
  if (index == SM_CYSCREEN) return kScreenHeight;
  return 0;
}

BOOL PeekMessageA(MSG* msg, HWND, UINT filterMin, UINT filterMax, UINT removeFlags) {
  TakePendingEvents();
  MessageQueue& queue = desktop.queue;
  bool any = filterMin == 0 && filterMax == 0;
  // Without a filter found stays 0, the oldest message. With a filter of WM_KEYDOWN alone and the
  // queue WM_ACTIVATEAPP, WM_KEYDOWN, it stops at 1.
  int found = 0;
  while (found < queue.count && !any &&
         (QueueSlot(found).message < filterMin || QueueSlot(found).message > filterMax)) {
    ++found;
  }
  if (found == queue.count) return FALSE;
  MSG taken = QueueSlot(found);
  if (msg != nullptr) *msg = taken;
  // With A, B, C queued and C taken, the loop makes the slots A, A, B; moving first on by one then
  // leaves A, B. A peek without PM_REMOVE changes neither the queue nor the key state.
  if (removeFlags & PM_REMOVE) {
    // The messages before it keep their order.
    for (int i = found; i > 0; --i) QueueSlot(i) = QueueSlot(i - 1);
    queue.first = (queue.first + 1) % kQueueCapacity;
    --queue.count;
    desktop.keyState = taken.keyState;
  }
  return TRUE;
}

// The result has three values, and -1 counts as true: a loop that tests only for nonzero would go
// on after the error.
BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
  MSG taken{};
  if (!WaitForMessage()) {
    // Nothing is queued and nothing can arrive: an error, not a quit.
    if (msg != nullptr) *msg = taken;
    return -1;
  }
  PeekMessageA(&taken, window, filterMin, filterMax, PM_REMOVE);
  if (msg != nullptr) *msg = taken;
  return taken.message == WM_QUIT ? FALSE : TRUE;
}

// Queues no WM_CHAR as Win32 would; a key arrives as WM_KEYDOWN alone.
BOOL TranslateMessage(const MSG*) { return TRUE; }

short GetKeyState(int virtualKey) {
  BYTE mask = virtualKey == static_cast<int>(VK_SHIFT)     ? kShiftDown
              : virtualKey == static_cast<int>(VK_CONTROL) ? kControlDown
                                                           : 0;
  // As a short 0x8000 is -32768, so a test of the high bit and a test for a negative value both
  // work. Keys other than Shift and Ctrl have mask 0 and read as up.
  return (desktop.keyState & mask) != 0 ? static_cast<short>(0x8000) : 0;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (msg == nullptr || !IsLive(msg->hwnd)) return 0;
  return msg->hwnd->procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// A post during destruction is refused, since DestroyWindow would drop it from the queue anyway.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsLive(window) || window->destroying) return FALSE;
  Enqueue(window, message, wParam, lParam);
  return TRUE;
}

void PostQuitMessage(int exitCode) { Enqueue(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0); }

BOOL WaitMessage() { return WaitForMessage() ? TRUE : FALSE; }

int MessageBoxA(HWND, const char* text, const char* caption, UINT type) {
  if (text == nullptr) text = "";
  std::fprintf(stderr, "Quillmoor: %s\n", text);
  std::fflush(stderr);
  // The icon is a number in bits 4 to 7, not a set of flags: MB_ICONWARNING (0x30) contains the
  // bit of MB_ICONERROR (0x10), so the masked value is compared whole.
  UINT iconBits = type & 0xF0u;
  MessageBoxIcon icon = iconBits == MB_ICONERROR     ? MessageBoxIcon::Error
                        : iconBits == MB_ICONWARNING ? MessageBoxIcon::Warning
                                                     : MessageBoxIcon::Information;
  if (Backend* backend = PlatformBackend()) backend->ShowMessageBox(text, caption != nullptr ? caption : "", icon);
  return IDOK;
}

// Only counts, as calls nest: after two hides it takes two shows to come back to the same number.
int ShowCursor(BOOL show) { return show ? ++desktop.cursorCount : --desktop.cursorCount; }

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR previous = desktop.cursor;
  desktop.cursor = cursor;
  return previous;
}

HCURSOR LoadCursorA(HINSTANCE instance, const char* name) {
  // Only the system's arrow exists; the program carries no cursor resources.
  return instance == nullptr && name == IDC_ARROW ? &arrowCursor : nullptr;
}

HICON LoadIconA(HINSTANCE, const char*) { return nullptr; }

HGDIOBJ GetStockObject(int index) { return index == BLACK_BRUSH ? &blackBrush : nullptr; }

HMODULE GetModuleHandleA(const char* name) { return name == nullptr ? &module : nullptr; }

// With a backend this is the clock that also stamps the messages. Otherwise 2 s and 345678901 ns
// give 2345. The 32 bits wrap after about 49.7 days; an unsigned difference of two readings stays
// right across one wrap.
DWORD GetTickCount() {
  if (Backend* backend = PlatformBackend()) return backend->Ticks();
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<DWORD>(static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

void OutputDebugStringA(const char* text) { SendDebuggerText(text); }
