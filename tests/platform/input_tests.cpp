/*
 * Checks the DirectInput side of the platform layer against a fake backend: what polls return,
 * what a failed poll leaves behind, the order in which releases are logged and how each start-up
 * step fails. The fixture creates the input object and both devices but doesn't make them ready; a
 * test calls Prepare for that, since a device needs a data format before it can be acquired. Tests
 * set the backend's fields and then read them back through GetDeviceState. After each test no
 * platform object may be alive.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/platform/fake_backend.h"

namespace {

class InputTest : public testing::Test {
 protected:
  void SetUp() override {
    UsePlatformBackend(&backend);
    // The release log is shared by the process, so what earlier objects wrote is dropped before a
    // test compares it.
    ClearPlatformReleaseLog();
    ASSERT_EQ(DirectInputCreateA(nullptr, DIRECTINPUT_VERSION, &directInput, nullptr), DI_OK);
    ASSERT_EQ(directInput->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
    ASSERT_EQ(directInput->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
  }

  void TearDown() override {
    // Releases whatever the three pointers hold, so a test that releases them itself must put
    // fresh objects in their place.
    mouse->Release();
    keyboard->Release();
    directInput->Release();
    EXPECT_EQ(LivePlatformObjects(), 0);
    UsePlatformBackend(nullptr);
  }

  // The calls are in the order start-up uses. A failed ASSERT leaves only this helper, and the
  // test goes on.
  static void Prepare(IDirectInputDevice* device, const DIDATAFORMAT* format) {
    ASSERT_EQ(device->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    ASSERT_EQ(device->SetDataFormat(format), DI_OK);
    ASSERT_EQ(device->Acquire(), DI_OK);
  }

  FakeBackend backend;
  IDirectInputA* directInput = nullptr;
  IDirectInputDevice* keyboard = nullptr;
  IDirectInputDevice* mouse = nullptr;
};

TEST_F(InputTest, PollsGiveTheBackendsState) {
  Prepare(keyboard, &c_dfDIKeyboard);
  Prepare(mouse, &c_dfDIMouse);
  backend.keys[DIK_LEFT] = 0x80;
  // The fields are the x, y and z movement, then four buttons, where 0x80 means held.
  backend.mouse = DIMOUSESTATE{-3, 7, 0, {0x80, 0, 0, 0x80}};
  BYTE keys[256] = {};
  DIMOUSESTATE state{};
  ASSERT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DI_OK);
  ASSERT_EQ(mouse->GetDeviceState(sizeof state, &state), DI_OK);
  EXPECT_EQ(keys[DIK_LEFT], 0x80);
  EXPECT_EQ(keys[DIK_RIGHT], 0);
  EXPECT_EQ(state.lX, -3);
  EXPECT_EQ(state.lY, 7);
  EXPECT_EQ(state.rgbButtons[0], 0x80);
  EXPECT_EQ(state.rgbButtons[3], 0x80);
}

TEST_F(InputTest, FailedPollsLeaveTheRecordAsItWas) {
  BYTE keys[256];
  // A recognisable fill: the checks at the end show whether any call wrote to the record.
  std::memset(keys, 0x11, sizeof keys);
  DIMOUSESTATE state{1, 2, 3, {4, 5, 6, 7}};
  // Not acquired yet.
  EXPECT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DIERR_NOTACQUIRED);
  EXPECT_EQ(mouse->GetDeviceState(sizeof state, &state), DIERR_NOTACQUIRED);
  Prepare(keyboard, &c_dfDIKeyboard);
  Prepare(mouse, &c_dfDIMouse);
  // The other device's size.
  EXPECT_NE(keyboard->GetDeviceState(sizeof state, keys), DI_OK);
  // The mouse record has 16 bytes and the call claims 256, so the size must be refused before
  // anything is written.
  EXPECT_NE(mouse->GetDeviceState(sizeof keys, &state), DI_OK);
  // The device itself fails.
  backend.pollResult = DIERR_INPUTLOST;
  EXPECT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DIERR_INPUTLOST);
  EXPECT_EQ(mouse->GetDeviceState(sizeof state, &state), DIERR_INPUTLOST);
  // On failure the fake writes 0x55 into key 0 and 12345 into lX. Finding the old values proves
  // that the layer keeps the backend's output away from the caller's record.
  for (BYTE key : keys) ASSERT_EQ(key, 0x11);
  EXPECT_EQ(state.lX, 1);
  EXPECT_EQ(state.rgbButtons[3], 7);
}

TEST_F(InputTest, DataFormatsHaveTheDevicesLayouts) {
  EXPECT_EQ(c_dfDIKeyboard.dwSize, 24u);
  EXPECT_EQ(c_dfDIKeyboard.dwDataSize, 256u);
  EXPECT_EQ(c_dfDIKeyboard.dwNumObjs, 256u);
  // Three 4-byte axes and four button bytes make 16 bytes and 7 objects; the keyboard has one byte
  // for each of 256 keys.
  EXPECT_EQ(c_dfDIMouse.dwDataSize, 16u);
  EXPECT_EQ(c_dfDIMouse.dwNumObjs, 7u);
  EXPECT_NE(keyboard->SetDataFormat(&c_dfDIMouse), DI_OK);
  EXPECT_NE(mouse->Acquire(), DI_OK);  // no format yet
}

// Only the keyboard is prepared, yet Unacquire is logged for the mouse too.
TEST_F(InputTest, ReleaseOrderIsLogged) {
  Prepare(keyboard, &c_dfDIKeyboard);
  mouse->Unacquire();
  mouse->Release();
  keyboard->Unacquire();
  keyboard->Release();
  directInput->Release();
  EXPECT_STREQ(PlatformReleaseLog(),
               "Unacquire mouse\nRelease mouse\nUnacquire keyboard\nRelease keyboard\nRelease DirectInput\n");
  EXPECT_EQ(LivePlatformObjects(), 0);
  // Fresh objects for the fixture's own release.
  ASSERT_EQ(DirectInputCreateA(nullptr, DIRECTINPUT_VERSION, &directInput, nullptr), DI_OK);
  ASSERT_EQ(directInput->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
  ASSERT_EQ(directInput->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
}

// Made without the fixture, whose SetUp would already need the calls that are to fail here.
TEST(InputStartup, EachInjectedFailureFailsItsCall) {
  // The order must match the calls below, because the position in this list gives the expected
  // number of calls.
  const char* steps[] = {"DirectInputCreate",         "keyboard.CreateDevice", "keyboard.SetCooperativeLevel",
                         "keyboard.SetDataFormat",    "keyboard.Acquire",      "mouse.CreateDevice",
                         "mouse.SetCooperativeLevel", "mouse.SetDataFormat",   "mouse.Acquire"};
  for (int failing = 0; failing < 9; ++failing) {
    const char* step = steps[failing];
    FakeBackend backend;
    backend.failingStep = step;
    UsePlatformBackend(&backend);
    IDirectInputA* directInput = nullptr;
    IDirectInputDevice* devices[2] = {};
    const GUID* guids[2] = {&GUID_SysKeyboard, &GUID_SysMouse};
    const DIDATAFORMAT* formats[2] = {&c_dfDIKeyboard, &c_dfDIMouse};
    // The calls of start-up in their order; the first failure stops them.
    int calls = 0;
    auto call = [&calls](HRESULT result) {
      ++calls;
      return result == DI_OK;
    };
    bool ok = call(DirectInputCreateA(nullptr, DIRECTINPUT_VERSION, &directInput, nullptr));
    for (int i = 0; i < 2 && ok; ++i) {
      // && stops at the first failure, so later calls are neither made nor counted.
      ok = call(directInput->CreateDevice(*guids[i], &devices[i], nullptr)) &&
           call(devices[i]->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND)) &&
           call(devices[i]->SetDataFormat(formats[i])) && call(devices[i]->Acquire());
    }
    EXPECT_FALSE(ok) << step;
    // mouse.CreateDevice has index 5: the creation and four keyboard calls succeed, and the sixth
    // call fails.
    EXPECT_EQ(calls, failing + 1) << step;
    // An early failure leaves later pointers null. What was created before it must still be
    // released for the count to reach 0.
    for (IDirectInputDevice* device : devices) {
      if (device != nullptr) device->Release();
    }
    if (directInput != nullptr) directInput->Release();
    EXPECT_EQ(LivePlatformObjects(), 0);
    UsePlatformBackend(nullptr);
  }
}

}  // namespace
