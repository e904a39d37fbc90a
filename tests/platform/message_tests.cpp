/*
 * Drives the Win32-style window and message calls on top of a fake backend and checks what a
 * window procedure receives. The fixture installs the backend and clears a shared log; the window
 * procedure appends each message to that log, Pump carries waiting messages to the procedure, and
 * Seen reads the log back. The procedure quits with code 7 when its window is destroyed, so a Pump
 * that returns 7 has gone through the destruction and taken its quit. Tests that end with a
 * destroyed window set the fixture's handle to null, so that TearDown leaves it alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/fake_backend.h"

namespace {

struct Received {
  UINT message;
  WPARAM wParam;
};

// What the window procedure saw, and what it does on destruction.
struct WindowLog {
  std::vector<Received> messages;
  int destroys = 0;
  bool postDuringDestroy = false;
};
// Global because the window procedure is a plain function that has no way to reach the fixture.
// SetUp replaces it whole, so nothing logged by one test, its TearDown included, shows in the
// next.
WindowLog windowLog;

// Logs first and acts afterwards, so a message stands in the log before those it causes. WM_CLOSE
// is left to DefWindowProcA, which destroys the window; that comes back here as WM_DESTROY, and so
// the log reads WM_CLOSE, WM_DESTROY.
LRESULT TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  windowLog.messages.push_back(Received{message, wParam});
  if (message == WM_DESTROY) {
    ++windowLog.destroys;
    DestroyWindow(window);  // must not run the destruction a second time
    if (windowLog.postDuringDestroy) PostMessageA(window, WM_KEYDOWN, 'A', 0);
    // 7 differs from the -1 that Pump gives for a queue run dry, so the two endings can't be
    // confused.
    PostQuitMessage(7);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

class MessageTest : public testing::Test {
 protected:
  void SetUp() override {
    windowLog = WindowLog{};
    UsePlatformBackend(&backend);
    // A window class stays registered for the whole process while SetUp runs before each test, and
    // registering the same name twice fails. The flag is set only after the assertion has passed.
    static bool registered = false;
    if (!registered) {
      WNDCLASSA windowClass{};
      windowClass.lpfnWndProc = TestWindowProc;
      windowClass.lpszClassName = "MessageTest";
      ASSERT_NE(RegisterClassA(&windowClass), 0);
      registered = true;
    }
  }

  void TearDown() override {
    if (window != nullptr) DestroyWindow(window);
    MSG msg;
    // Destroying the window posts a quit. Left in the queue, it would end the first Pump of the
    // next test.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    // Comes last: the loop above still asks the backend for events, and the backend is a member
    // that dies with the fixture, so it must not stay installed.
    UsePlatformBackend(nullptr);
  }

  HWND Create() {
    window = CreateWindowExA(WS_EX_TOPMOST, "MessageTest", "Quillmoor", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    return window;
  }

  // Takes and dispatches every waiting message; returns the quit code, or -1.
  int Pump() {
    MSG msg;
    // Looks before it takes, because GetMessageA would wait on an empty queue.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      // GetMessageA returns 0 for WM_QUIT alone, and the quit code travels in that message's
      // wParam.
      if (!GetMessageA(&msg, nullptr, 0, 0)) return static_cast<int>(msg.wParam);
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    return -1;
  }

  std::vector<UINT> Seen() const {
    std::vector<UINT> seen;
    for (const Received& r : windowLog.messages) seen.push_back(r.message);
    return seen;
  }

  FakeBackend backend;
  HWND window = nullptr;
};

TEST_F(MessageTest, WindowNeedsItsClassAndTheBackend) {
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "Quillmoor", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  // The class exists this time, so the null handle comes from the injected start-up failure. The
  // windowOpens flag below makes the backend itself refuse, and the last call shows that neither
  // failure stands in the way of a later window.
  backend.failingStep = "window";
  EXPECT_EQ(Create(), nullptr);
  backend.failingStep.clear();
  backend.windowOpens = false;
  EXPECT_EQ(Create(), nullptr);
  backend.windowOpens = true;
  EXPECT_NE(Create(), nullptr);
}

TEST_F(MessageTest, ShowingActivatesBeforeAnythingQueued) {
  ASSERT_NE(Create(), nullptr);
  PostMessageA(window, WM_KEYDOWN, 'A', 0);
  ShowWindow(window, SW_SHOWNORMAL);
  // Nothing has been pumped yet, so the activation was sent straight to the procedure, past the
  // key that was queued before it. Only Pump brings the key.
  ASSERT_EQ(windowLog.messages.size(), 1u);
  EXPECT_EQ(windowLog.messages[0].message, WM_ACTIVATEAPP);
  EXPECT_EQ(windowLog.messages[0].wParam, 1u);
  Pump();
  EXPECT_EQ(Seen(), (std::vector<UINT>{WM_ACTIVATEAPP, WM_KEYDOWN}));
}

TEST_F(MessageTest, BackendEventsBecomeMessagesInOrder) {
  ASSERT_NE(Create(), nullptr);
  backend.events = {{BackendEventType::Activate, 0}, {BackendEventType::Key, VK_F12}, {BackendEventType::Close, 0}};
  EXPECT_EQ(Pump(), 7);
  std::vector<UINT> expected = {WM_ACTIVATEAPP, WM_KEYDOWN, WM_CLOSE, WM_DESTROY};
  EXPECT_EQ(Seen(), expected);
  EXPECT_EQ(windowLog.messages[0].wParam, 0u);
  EXPECT_EQ(windowLog.messages[1].wParam, VK_F12);
  window = nullptr;
}

TEST_F(MessageTest, DestroyingDropsTheWindowsMessagesButNotTheQuit) {
  ASSERT_NE(Create(), nullptr);
  windowLog.postDuringDestroy = true;
  PostMessageA(window, WM_KEYDOWN, 'A', 0);
  PostMessageA(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(DestroyWindow(window));
  EXPECT_FALSE(PostMessageA(window, WM_KEYDOWN, 'B', 0));
  backend.events = {{BackendEventType::Key, 'C'}, {BackendEventType::Close, 0}};
  EXPECT_EQ(Pump(), 7);
  // Both posted messages, the key posted during the destruction and the two later backend events
  // are all missing from the log; only the quit outlives the window.
  EXPECT_EQ(Seen(), (std::vector<UINT>{WM_DESTROY}));
  // DestroyWindow ran three times, once inside the procedure, yet there is one WM_DESTROY and one
  // closed backend window.
  EXPECT_EQ(windowLog.destroys, 1);
  EXPECT_EQ(backend.windowsClosed, 1);
  window = nullptr;
}

TEST_F(MessageTest, FullQueueStillTakesTheCloseAndTheQuit) {
  ASSERT_NE(Create(), nullptr);
  for (int i = 0; i < 1000; ++i) PostMessageA(window, WM_KEYDOWN, 'A', 0);
  PostMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(Pump(), 7);
  std::vector<UINT> seen = Seen();
  // Guards the index below, and asks for at least one key besides the close and the destroy.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[seen.size() - 2], WM_CLOSE);
  EXPECT_EQ(seen.back(), WM_DESTROY);
  window = nullptr;
}

TEST_F(MessageTest, WaitingBlocksInTheBackendUntilAMessageComes) {
  ASSERT_NE(Create(), nullptr);
  // These events are handed over only once the backend is waited on, so the peek below finds
  // nothing.
  backend.eventsOnWait = {{BackendEventType::Activate, 1}};
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_TRUE(WaitMessage());
  EXPECT_EQ(backend.waits, 1);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_ACTIVATEAPP);
  EXPECT_EQ(msg.hwnd, window);
  // Nothing can come any more: the wait ends instead of hanging.
  EXPECT_FALSE(WaitMessage());
}

// Shift and Ctrl are read as they were when the key went down, once its
// message has been taken; a peek within a range takes the first message in
// it and leaves the others in their order.
TEST_F(MessageTest, KeyMessagesCarryTheirModifiersAndFilteredPeeksKeepTheOrder) {
  ASSERT_NE(Create(), nullptr);
  BackendEvent ctrlZ{BackendEventType::Key, 'Z'};
  ctrlZ.control = true;
  BackendEvent shiftRepeat{BackendEventType::Key, VK_RIGHT};
  shiftRepeat.shift = true;
  shiftRepeat.repeat = true;
  backend.events = {{BackendEventType::Activate, 1}, ctrlZ, {BackendEventType::Close, 0}, shiftRepeat};
  MSG msg;
  // The range holds WM_CLOSE alone, so the peek reaches past the activation and Ctrl+Z.
  // PM_NOREMOVE leaves the close in its place for Pump.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_CLOSE);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
  EXPECT_EQ(msg.wParam, WPARAM{'Z'});
  EXPECT_EQ(msg.lParam & kKeyWasDown, 0);
  // GetKeyState sets the high bit of a key that is down, which makes the result negative.
  EXPECT_LT(GetKeyState(VK_CONTROL), 0);
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
  EXPECT_EQ(msg.wParam, VK_RIGHT);
  EXPECT_NE(msg.lParam & kKeyWasDown, 0);
  EXPECT_EQ(GetKeyState(VK_CONTROL), 0);
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
  EXPECT_EQ(Pump(), 7);
  // The two keys were taken by the peeks and not dispatched, so the procedure never saw them.
  EXPECT_EQ(Seen(), (std::vector<UINT>{WM_ACTIVATEAPP, WM_CLOSE, WM_DESTROY}));
  window = nullptr;
}

TEST_F(MessageTest, MessageBoxWritesOneLineToStandardError) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(nullptr, "SetDisplayMode FAILED", "Quillmoor", MB_OK), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Quillmoor: SetDisplayMode FAILED\n");
  EXPECT_EQ(backend.messageBoxes, std::vector<std::string>{"SetDisplayMode FAILED"});
}

// The box's icon is the one its type asks for; a plain MB_OK box is news.
TEST_F(MessageTest, MessageBoxTypesGiveTheirIcons) {
  testing::internal::CaptureStderr();
  for (UINT type : {MB_OK, MB_OK | MB_ICONERROR, MB_OK | MB_ICONWARNING, MB_OK | MB_ICONINFORMATION}) {
    MessageBoxA(nullptr, "text", "Quillmoor", type);
  }
  // Ends the capture begun above; the text itself is not checked here.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(backend.messageBoxIcons,
            (std::vector<MessageBoxIcon>{MessageBoxIcon::Information, MessageBoxIcon::Error, MessageBoxIcon::Warning,
                                         MessageBoxIcon::Information}));
}

// A live window's title goes to the backend; a destroyed one's does not.
TEST_F(MessageTest, WindowTitleGoesToTheBackend) {
  ASSERT_NE(Create(), nullptr);
  EXPECT_TRUE(SetWindowTextA(window, "*vmr.lvl in ~/forest - Quillmoor"));
  EXPECT_EQ(backend.titles, std::vector<std::string>{"*vmr.lvl in ~/forest - Quillmoor"});
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(SetWindowTextA(window, "late"));
  EXPECT_EQ(backend.titles.size(), 1u);
  window = nullptr;
}

TEST_F(MessageTest, ClockAndScreenComeFromTheBackend) {
  backend.ticks = 123456;
  EXPECT_EQ(GetTickCount(), 123456u);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
  EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
}

}  // namespace
