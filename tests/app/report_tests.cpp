#include <gtest/gtest.h>

#include <string>

#include "app/application.h"
#include "device/graphics_device.h"
#include "fake_backend.h"

namespace {

// Records the box, and whether the devices were already gone when it showed.
struct BoxBackend : FakeBackend {
  std::string text;
  std::string caption;
  MessageBoxIcon icon = MessageBoxIcon::Information;
  int liveAtBox = -1;
  void ShowMessageBox(const char* boxText, const char* boxCaption, MessageBoxIcon boxIcon) override {
    text = boxText;
    caption = boxCaption;
    icon = boxIcon;
    liveAtBox = LivePlatformObjects();
  }
};

struct ReportFixture : testing::Test {
  BoxBackend backend;
  HWND window = nullptr;
  void SetUp() override {
    UsePlatformBackend(&backend);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = EditorWndProc;
    windowClass.lpszClassName = "ReportTests";
    RegisterClassA(&windowClass);
    window =
        CreateWindowExA(0, "ReportTests", "Quillmoor", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const char* text = nullptr;
    ASSERT_EQ(InitDisplay(window, &text), DD_OK);
  }
  void TearDown() override {
    MSG msg;
    // GetMessageA returns 0 for WM_QUIT, which ends the loop with the queue free of a quit message
    // that the next test would otherwise meet.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && GetMessageA(&msg, nullptr, 0, 0)) {
    }
    UsePlatformBackend(nullptr);
  }
};

TEST_F(ReportFixture, ReleasesShowsTheBoxAndDestroysTheWindow) {
  EXPECT_EQ(ReportFatalError(window, 0x1234, "%s", "SetDisplayMode FAILED"), 0x1234);
  EXPECT_EQ(backend.text, "SetDisplayMode FAILED");
  EXPECT_EQ(backend.caption, "Quillmoor");
  EXPECT_EQ(backend.liveAtBox, 0);
  EXPECT_EQ(graphicsDevice.directDraw, nullptr);
  // The destruction posted the quit message, so no frame can run after it.
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
}

TEST_F(ReportFixture, CutsTheTextTo127Characters) {
  std::string longText(300, 'x');
  ReportFatalError(window, 0, "%s", longText.c_str());
  EXPECT_EQ(backend.text, std::string(127, 'x'));
}

// A failure's box carries the error icon; the way out after the reason,
// past a blank line, is shown whole however long the reason was.
TEST_F(ReportFixture, ShowsTheErrorIconAndTheWholeWayOut) {
  std::string wayOut(300, 'w');
  ReportFatalError(window, 0, "%s\n\n%s", std::string(200, 'r').c_str(), wayOut.c_str());
  EXPECT_EQ(backend.icon, MessageBoxIcon::Error);
  EXPECT_EQ(backend.text, std::string(127, 'r') + "\n\n" + wayOut);
}

TEST_F(ReportFixture, TextGivenAsDataIsShownAsItIs) {
  // Read as a format a second time, these percent signs would fetch arguments that don't exist.
  ReportFatalError(window, 0, "%s", "length.txt: %n%s%x FAILED");
  EXPECT_EQ(backend.text, "length.txt: %n%s%x FAILED");
}

}  // namespace
