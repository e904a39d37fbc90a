/*
 * Checks that device start-up and release stay in step: whatever start-up had created when it
 * stopped is released once, in a fixed order. A fake backend makes one named step fail,
 * InitDisplay and then InitInput run against it, and ReleaseDevices clears up whatever they left
 * in the global graphicsDevice and inputDevices. The platform's release log gives the order, and
 * its count of live objects shows leaks. Both belong to the process, as does the installed
 * backend, so each test clears the log before what it measures and takes its backend out at the
 * end.
 */
#include <gtest/gtest.h>

#include <string>

#include "device/graphics_device.h"
#include "device/input_devices.h"
#include "fake_backend.h"

namespace {

LRESULT QuietWndProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Each test registers the same class name again within one process, so the result of registering
// is not checked here; a caller has to look at the window it gets back.
HWND MakeWindow() {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = QuietWndProc;
  windowClass.lpszClassName = "DeviceTests";
  RegisterClassA(&windowClass);
  return CreateWindowExA(0, "DeviceTests", "Quillmoor", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
}

struct StartupCase {
  const char* failStep;
  const char* text;  // null: the step succeeds
  // False when the step belongs to InitDisplay; true when the display must come up first and
  // InitInput is the call that fails.
  bool inputStep;
  const char* releases;  // everything released, in order, by start-up and ReleaseDevices
};

class FailedStep : public testing::TestWithParam<StartupCase> {};

TEST_P(FailedStep, ReleasesInOrder) {
  const StartupCase& c = GetParam();
  FakeBackend backend;
  // The name is compared as a whole string with each step start-up announces, so a misspelt one
  // fails nothing and the test then stops at its checks for an error.
  backend.failStep = c.failStep;
  UsePlatformBackend(&backend);
  HWND window = MakeWindow();
  ASSERT_NE(window, nullptr);
  ClearPlatformReleaseLog();

  const char* text = nullptr;
  HRESULT display = InitDisplay(window, &text);
  if (!c.inputStep) {
    EXPECT_NE(display, DD_OK);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text);
  } else {
    ASSERT_EQ(display, DD_OK);
    HRESULT input = InitInput(nullptr, window, &text);
    EXPECT_NE(input, DI_OK);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text);
  }
  // Called after a failed start-up too, because the failing Init call leaves the objects it had
  // already made in the globals for this call to release.
  ReleaseDevices();
  EXPECT_EQ(std::string(PlatformReleaseLog()), c.releases);
  EXPECT_EQ(LivePlatformObjects(), 0);
  // With the log emptied, a second release must add nothing. That holds only if the first one
  // cleared every pointer it released.
  ClearPlatformReleaseLog();
  ReleaseDevices();
  EXPECT_STREQ(PlatformReleaseLog(), "");
  DestroyWindow(window);
  // The backend is a local object, so the platform must not keep a pointer to it after the test.
  UsePlatformBackend(nullptr);
}

constexpr const char* kDisplay = "Release primary\n";
const std::string kKeyboard = "Unacquire keyboard\nRelease keyboard\n";
const std::string kMouse = "Unacquire mouse\nRelease mouse\n";

// The cases follow start-up order, so the expected log grows as later steps fail. "Release
// DirectDraw" comes from start-up itself, which drops the first interface whether or not the query
// for the second succeeds. A device appears once its CreateDevice has succeeded, and is then
// unacquired even if Acquire was never reached: "mouse.CreateDevice" lists no mouse lines,
// "mouse.SetCooperativeLevel" lists both. Input goes in reverse order of creation, and DirectDraw4
// goes last because the other objects came from it or after it.
INSTANTIATE_TEST_SUITE_P(
    Init, FailedStep,
    testing::Values(
        StartupCase{"DirectDrawCreate", "DirectDrawCreate FAILED", false, ""},
        StartupCase{"QueryInterface", "QueryInterface FAILED", false, "Release DirectDraw\n"},
        StartupCase{"SetCooperativeLevel", "SetCooperativeLevel FAILED", false,
                    "Release DirectDraw\nRelease DirectDraw4\n"},
        StartupCase{"SetDisplayMode", "SetDisplayMode FAILED", false, "Release DirectDraw\nRelease DirectDraw4\n"},
        StartupCase{"CreateSurface", "CreateSurface FAILED", false, "Release DirectDraw\nRelease DirectDraw4\n"},
        StartupCase{"GetAttachedSurface", "GetAttachedSurface FAILED", false,
                    "Release DirectDraw\nRelease primary\nRelease DirectDraw4\n"},
        StartupCase{"DirectInputCreate", "Direct Input init FAILED", true,
                    "Release DirectDraw\nRelease primary\nRelease DirectDraw4\n"},
        StartupCase{"keyboard.CreateDevice", "Direct keyboard init FAILED", true,
                    "Release DirectDraw\nRelease primary\nRelease DirectInput\nRelease DirectDraw4\n"},
        StartupCase{"keyboard.SetCooperativeLevel", "Direct Input set cooperative level FAILED", true,
                    "Release DirectDraw\nRelease primary\nUnacquire keyboard\nRelease keyboard\nRelease "
                    "DirectInput\nRelease DirectDraw4\n"},
        StartupCase{"keyboard.SetDataFormat", "Direct Input set data format FAILED", true,
                    "Release DirectDraw\nRelease primary\nUnacquire keyboard\nRelease keyboard\nRelease "
                    "DirectInput\nRelease DirectDraw4\n"},
        StartupCase{"keyboard.Acquire", "Direct Input aquire FAILED", true,
                    "Release DirectDraw\nRelease primary\nUnacquire keyboard\nRelease keyboard\nRelease "
                    "DirectInput\nRelease DirectDraw4\n"},
        StartupCase{"mouse.CreateDevice", "Direct mouse init FAILED", true,
                    "Release DirectDraw\nRelease primary\nUnacquire keyboard\nRelease keyboard\nRelease "
                    "DirectInput\nRelease DirectDraw4\n"},
        StartupCase{"mouse.SetCooperativeLevel", "Direct Input set cooperative level FAILED", true,
                    "Release DirectDraw\nRelease primary\nUnacquire mouse\nRelease mouse\nUnacquire "
                    "keyboard\nRelease keyboard\nRelease DirectInput\nRelease DirectDraw4\n"},
        StartupCase{"mouse.SetDataFormat", "Direct Input set data format FAILED", true,
                    "Release DirectDraw\nRelease primary\nUnacquire mouse\nRelease mouse\nUnacquire "
                    "keyboard\nRelease keyboard\nRelease DirectInput\nRelease DirectDraw4\n"},
        StartupCase{"mouse.Acquire", "Direct Input aquire FAILED", true,
                    "Release DirectDraw\nRelease primary\nUnacquire mouse\nRelease mouse\nUnacquire "
                    "keyboard\nRelease keyboard\nRelease DirectInput\nRelease DirectDraw4\n"}),
    [](const testing::TestParamInfo<StartupCase>& info) {
      // Test names may hold only letters, digits and underscores, so "keyboard.Acquire" becomes
      // "keyboard_Acquire".
      std::string name = info.param.failStep;
      for (char& ch : name)
        if (ch == '.') ch = '_';
      return name;
    });

TEST(ReleaseDevices, ReleasesAllInOrderThenNothing) {
  FakeBackend backend;
  UsePlatformBackend(&backend);
  HWND window = MakeWindow();
  const char* text = nullptr;
  ASSERT_EQ(InitDisplay(window, &text), DD_OK);
  ASSERT_EQ(InitInput(nullptr, window, &text), DI_OK);
  DDSURFACEDESC2 desc = {};
  desc.dwSize = kSurfaceDescSize;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  // The two surfaces differ in size because the log names a surface by its size: this one reads
  // "640x480", the editor images "110x32".
  desc.dwWidth = 640;
  desc.dwHeight = 480;
  // Created straight into the global slot, which hands the surface to ReleaseDevices; the test
  // never releases it itself.
  ASSERT_EQ(graphicsDevice.directDraw->CreateSurface(&desc, &graphicsDevice.tileSheets[0], nullptr), DD_OK);
  desc.dwWidth = 110;
  desc.dwHeight = 32;
  ASSERT_EQ(graphicsDevice.directDraw->CreateSurface(&desc, &graphicsDevice.editorImages, nullptr), DD_OK);
  PALETTEENTRY entries[256] = {};
  ASSERT_EQ(graphicsDevice.directDraw->CreatePalette(DDPCAPS_8BIT, entries, &graphicsDevice.displayPalette, nullptr),
            DD_OK);
  // Drops the "Release DirectDraw" line that start-up wrote, so the expected text begins with the
  // primary surface.
  ClearPlatformReleaseLog();
  ReleaseDevices();
  EXPECT_STREQ(PlatformReleaseLog(),
               "Release primary\nRelease surface 640x480\nRelease surface 110x32\nRelease palette\nUnacquire "
               "mouse\nRelease mouse\nUnacquire keyboard\nRelease keyboard\nRelease DirectInput\nRelease "
               "DirectDraw4\n");
  EXPECT_EQ(LivePlatformObjects(), 0);
  // The back buffer has no release line of its own, as it is attached to the primary surface, so
  // its pointer is checked separately.
  EXPECT_EQ(graphicsDevice.backBuffer, nullptr);
  EXPECT_EQ(inputDevices.keyboard, nullptr);
  ClearPlatformReleaseLog();
  ReleaseDevices();
  EXPECT_STREQ(PlatformReleaseLog(), "");
  DestroyWindow(window);
  UsePlatformBackend(nullptr);
}

}  // namespace
