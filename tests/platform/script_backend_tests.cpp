/*
 * Plays short scripts through the script backend and checks what its polls, events, presents and
 * dumps give back. Play writes the script to a temporary file and builds a backend from it;
 * commands before the first wait have taken effect by the first poll. Presents are the clock:
 * "wait 2" is over after two of them, so the tests step through a script by mixing presents with
 * polls. Asking for an event with waiting allowed also moves the script on. The end of the script
 * posts a close, and a caller that runs on long after it is ended with status 3.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "tests/platform/temp_files.h"

namespace {

std::unique_ptr<Backend> Play(const std::string& script) {
  std::string path = TempPath("play.txt");
  FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(script.data(), 1, script.size(), file);
  std::fclose(file);
  // Starts at -1, so the 0 expected below shows that the call has set it.
  int exitStatus = -1;
  std::unique_ptr<Backend> backend(CreateScriptBackend(path.c_str(), &exitStatus));
  // Read whole as the backend starts; gone at once, also from a death test's
  // child, which ends without the process's own clean-up.
  std::remove(path.c_str());
  EXPECT_NE(backend, nullptr) << script;
  EXPECT_EQ(exitStatus, 0);
  return backend;
}

// A file that can't be opened gives an empty vector, which the callers' size checks then catch.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  // An int, so that the byte 0xFF stays different from EOF.
  int c;
  while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(file);
  return bytes;
}

// Reads a number stored lowest byte first by starting at its highest byte: 36 B4 04 00 becomes
// 0x0004B436, which is 308278. The caller makes sure that the bytes are there.
uint32_t Little(const std::vector<uint8_t>& bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
  return value;
}

// One present with an all-zero frame and palette.
HRESULT Present(Backend* backend) {
  // Static, which keeps these 307200 bytes off the stack and zeroes them once.
  static const uint8_t frame[640 * 480] = {};
  static const PALETTEENTRY palette[256] = {};
  return backend->Present(frame, palette);
}

// Takes what is due now without waiting, so it empties the queue but moves no time in the script.
std::vector<BackendEvent> TakeEvents(Backend* backend) {
  std::vector<BackendEvent> events;
  BackendEvent event;
  while (backend->NextEvent(&event, false)) events.push_back(event);
  return events;
}

DIMOUSESTATE PollMouse(Backend* backend, HRESULT expected = DI_OK) {
  DIMOUSESTATE state{};
  EXPECT_EQ(backend->PollMouse(&state), expected);
  return state;
}

TEST(ScriptBackend, WaitsCountPresents) {
  // Each "keys" line replaces the whole set, and a bare one lets go of everything. LEFT (0xCB)
  // lasts through the first present, the second brings RIGHT (0xCD) in its place, and the third
  // leaves no key down.
  auto backend = Play("keys LEFT\nwait 2\nkeys RIGHT\nwait 1\nkeys\n");
  BYTE keys[256];
  auto down = [&](int code) {
    EXPECT_EQ(backend->PollKeyboard(keys), DI_OK);
    return keys[code] == 0x80;
  };
  EXPECT_TRUE(down(0xCB));
  Present(backend.get());
  EXPECT_TRUE(down(0xCB));
  Present(backend.get());
  EXPECT_FALSE(down(0xCB));
  EXPECT_TRUE(down(0xCD));
  Present(backend.get());
  EXPECT_FALSE(down(0xCD));
}

TEST(ScriptBackend, ClickShowsOnceAndPressHolds) {
  // A click is seen by one poll and is then gone, while a press lasts until its release. Button 1
  // gets both: the click must not let go of the held button, so the second poll still finds it
  // down.
  auto backend = Play("click 0\npress 1\nclick 1\nwait 1\nrelease 1\n");
  DIMOUSESTATE first = PollMouse(backend.get());
  EXPECT_EQ(first.rgbButtons[0], 0x80);
  EXPECT_EQ(first.rgbButtons[1], 0x80);
  DIMOUSESTATE second = PollMouse(backend.get());
  EXPECT_EQ(second.rgbButtons[0], 0);
  EXPECT_EQ(second.rgbButtons[1], 0x80);
  Present(backend.get());
  EXPECT_EQ(PollMouse(backend.get()).rgbButtons[1], 0);
}

TEST(ScriptBackend, MotionAddsUpUntilAPollTakesIt) {
  // The first poll gets 3 + 5 = 8 and 4 - 10 = -6, and the next gets nothing. After the wait both
  // sums pass the 32-bit range by a few units and must stop at its ends instead of wrapping round.
  auto backend = Play("move 3 4\nmove 5 -10\nwait 1\nmove 2147483647 -2147483647\nmove 1 -5\n");
  DIMOUSESTATE state = PollMouse(backend.get());
  EXPECT_EQ(state.lX, 8);
  EXPECT_EQ(state.lY, -6);
  state = PollMouse(backend.get());
  EXPECT_EQ(state.lX, 0);
  EXPECT_EQ(state.lY, 0);
  Present(backend.get());
  state = PollMouse(backend.get());
  EXPECT_EQ(state.lX, INT32_MAX);
  EXPECT_EQ(state.lY, INT32_MIN);
}

TEST(ScriptBackend, FailuresComeAfterTheGoodPollsAndUseUpNothing) {
  auto backend = Play("fail mouse 2 after 1\nfail keyboard 1\nclick 0\nmove 1 1\n");
  BYTE keys[256];
  EXPECT_NE(backend->PollKeyboard(keys), DI_OK);
  EXPECT_EQ(backend->PollKeyboard(keys), DI_OK);
  EXPECT_EQ(PollMouse(backend.get()).rgbButtons[0], 0x80);  // the one let through
  // The first poll is let through and takes the first click and move. The two failing polls after
  // the present must leave the second click and its move of 2 for the fourth poll.
  backend = Play("fail mouse 2 after 1\nclick 0\nmove 1 1\nwait 1\nclick 0\nmove 2 2\n");
  PollMouse(backend.get());
  Present(backend.get());
  PollMouse(backend.get(), DIERR_INPUTLOST);
  PollMouse(backend.get(), DIERR_INPUTLOST);
  DIMOUSESTATE state = PollMouse(backend.get());
  EXPECT_EQ(state.rgbButtons[0], 0x80);
  EXPECT_EQ(state.lX, 2);
}

TEST(ScriptBackend, StartupFailuresAreInjected) {
  auto backend = Play("fail-init SetDisplayMode\nfail-init mouse.Acquire\n");
  EXPECT_TRUE(backend->FailInit("SetDisplayMode"));
  EXPECT_TRUE(backend->FailInit("mouse.Acquire"));
  EXPECT_FALSE(backend->FailInit("keyboard.Acquire"));
  // Failures set for other steps don't touch the window; it fails only when the "window" step is
  // named.
  EXPECT_TRUE(backend->OpenWindow("Quillmoor"));
  backend = Play("fail-init window\n");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(backend->OpenWindow("Quillmoor"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Quillmoor: can't open the window \"Quillmoor\": start-up failure injected by the script\n");
}

TEST(ScriptBackend, EndOfScriptClosesTheWindow) {
  struct Case {
    const char* script;
    int presents;  // before the close
  };
  // The waits add up: 1 + 2 makes three presents before the close. The second script has no line
  // end, and its last wait must count all the same.
  for (const Case& c : {Case{"", 0}, Case{"wait 3", 3}, Case{"wait 1\nactivate\nwait 2\n", 3}}) {
    auto backend = Play(c.script);
    for (int i = 0; i < c.presents; ++i) {
      // The queue is emptied before each present, so a close that came early would show here.
      for (const BackendEvent& event : TakeEvents(backend.get())) EXPECT_NE(event.type, BackendEventType::Close);
      Present(backend.get());
    }
    std::vector<BackendEvent> events = TakeEvents(backend.get());
    ASSERT_FALSE(events.empty()) << c.script;
    EXPECT_EQ(events.back().type, BackendEventType::Close) << c.script;
  }
}

TEST(ScriptBackend, PostedMessagesKeepTheirOrder) {
  auto backend = Play("key escape\nactivate 2\ndeactivate\nclose\n");
  std::vector<BackendEvent> events = TakeEvents(backend.get());
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].type, BackendEventType::Key);
  EXPECT_EQ(events[0].wParam, 0x1Bu);
  EXPECT_EQ(events[1].wParam, 2u);
  EXPECT_EQ(events[2].type, BackendEventType::Activate);
  EXPECT_EQ(events[2].wParam, 0u);
  EXPECT_EQ(events[3].type, BackendEventType::Close);
  EXPECT_EQ(events[4].type, BackendEventType::Close);  // the end of the script
}

TEST(ScriptBackend, WaitingForAMessageLetsTimePass) {
  auto backend = Play("wait 100\nkeys LEFT\nwait 5\nwait 7\nkey f12\nwait 1000000\n");
  BackendEvent event;
  // Without waiting nothing moves, and the script stays in its first wait.
  EXPECT_FALSE(backend->NextEvent(&event, false));
  // Runs through the waits of 100, 5 and 7 to the next event, F12. The "keys LEFT" passed on the
  // way has taken effect, as the keyboard poll below shows.
  ASSERT_TRUE(backend->NextEvent(&event, true));
  EXPECT_EQ(event.type, BackendEventType::Key);
  EXPECT_EQ(event.wParam, 0x7Bu);
  BYTE keys[256];
  backend->PollKeyboard(keys);
  EXPECT_EQ(keys[0xCB], 0x80);
  ASSERT_TRUE(backend->NextEvent(&event, true));
  EXPECT_EQ(event.type, BackendEventType::Close);
}

TEST(ScriptBackend, FlipFailingPastTheLimitEndsThePresent) {
  auto backend = Play("fail flip 100\nwait 1\nkey a\nwait 1\nkey b\n");
  // Failed presents below the limit are tries of one and the same frame, so the script's clock
  // stands still for the first 59.
  for (int i = 1; i < kFlipTryLimit; ++i) ASSERT_NE(Present(backend.get()), DD_OK);
  EXPECT_TRUE(TakeEvents(backend.get()).empty());
  EXPECT_NE(Present(backend.get()), DD_OK);  // the 60th: one tick
  std::vector<BackendEvent> events = TakeEvents(backend.get());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].wParam, 0x41u);
  // The count of tries starts afresh after the 60th. The 40 failures left of the 100 stay below
  // the limit, and the success after them makes the second tick, which brings key b and the close.
  for (int i = 0; i < 40; ++i) ASSERT_NE(Present(backend.get()), DD_OK);
  EXPECT_TRUE(TakeEvents(backend.get()).empty());
  EXPECT_EQ(Present(backend.get()), DD_OK);  // 40 failures and a success: one tick
  events = TakeEvents(backend.get());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].wParam, 0x42u);
}

TEST(ScriptBackend, DumpIsAnEightBitBmpOfTheLatestPresent) {
  std::string before = TempPath("before.bmp");
  std::string after = TempPath("after.bmp");
  std::remove(before.c_str());
  std::remove(after.c_str());
  auto backend = Play("dump " + before + "\nwait 1\ndump " + after + "\n");
  std::vector<uint8_t> empty = ReadFile(before);
  // 54 bytes of headers, 256 palette entries of 4 bytes and 640 * 480 pixels: 54 + 1024 + 307200 =
  // 308278. A dump before the first present has the full size, with a zero palette and picture.
  ASSERT_EQ(empty.size(), 308278u);
  EXPECT_EQ(std::vector<uint8_t>(empty.begin() + 54, empty.end()), std::vector<uint8_t>(308278 - 54, 0));

  std::vector<uint8_t> frame(640 * 480, 0);
  frame[0] = 7;              // top left
  frame[640 * 480 - 1] = 9;  // bottom right
  frame[640 * 479] = 5;      // bottom left
  PALETTEENTRY palette[256] = {};
  // The 99 is the entry's flags byte and must not reach the file, where the fourth byte is 0.
  palette[7] = PALETTEENTRY{10, 20, 30, 99};
  ASSERT_EQ(backend->Present(frame.data(), palette), DD_OK);
  std::vector<uint8_t> dump = ReadFile(after);
  ASSERT_EQ(dump.size(), 308278u);
  EXPECT_EQ(dump[0], 'B');
  EXPECT_EQ(dump[1], 'M');
  struct Field {
    size_t at;
    int size;
    uint32_t value;
  };
  for (Field f : {Field{2, 4, 308278}, Field{6, 4, 0}, Field{10, 4, 1078}, Field{14, 4, 40}, Field{18, 4, 640},
                  Field{22, 4, 480}, Field{26, 2, 1}, Field{28, 2, 8}, Field{30, 4, 0}, Field{46, 4, 256}}) {
    EXPECT_EQ(Little(dump, f.at, f.size), f.value) << "offset " << f.at;
  }
  // Blue, green, red and 0 of each entry.
  EXPECT_EQ(std::vector<uint8_t>(dump.begin() + 54 + 7 * 4, dump.begin() + 54 + 8 * 4),
            (std::vector<uint8_t>{30, 20, 10, 0}));
  // Bottom row first.
  EXPECT_EQ(dump[1078], 5);
  // Pixels start at 54 + 1024 = 1078. The bottom row fills the first 640 bytes, so its right end
  // is at + 639, and the top row begins 479 rows further on.
  EXPECT_EQ(dump[1078 + 639], 9);
  EXPECT_EQ(dump[1078 + 479 * 640], 7);
}

TEST(ScriptBackend, BadScriptsEndWithStatusTwo) {
  std::string missing = TempPath("no-such-script.txt");
  int exitStatus = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(CreateScriptBackend(missing.c_str(), &exitStatus), nullptr);
  EXPECT_EQ(exitStatus, 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), missing + ":0: can't read the script: No such file or directory\n");

  std::string path = TempPath("bad.txt");
  FILE* file = std::fopen(path.c_str(), "wb");
  // The first line is good; the bad second one alone must keep the backend from being made.
  std::fputs("wait 1\njump 2\n", file);
  std::fclose(file);
  exitStatus = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(CreateScriptBackend(path.c_str(), &exitStatus), nullptr);
  EXPECT_EQ(exitStatus, 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), path + ":2: unknown command \"jump\"\n");
}

TEST(ScriptBackendDeathTest, RunPastTheEndExitsWithStatus3) {
  // This style runs the test program anew for the child process instead of going on from a fork of
  // the running one.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        auto backend = Play("wait 1\n");
        for (int i = 0; i < 1001; ++i) Present(backend.get());
      },
      testing::ExitedWithCode(3), "script ended but the editor is still running");
  // Here no frame is presented at all. The first wait gives the close; with nothing left to come
  // after it, further waits must end the process and not loop for ever.
  EXPECT_EXIT(
      {
        auto backend = Play("");
        BackendEvent event;
        while (backend->NextEvent(&event, true)) {
        }
      },
      testing::ExitedWithCode(3), "script ended but the editor is still running");
}

TEST(ScriptBackend, ThousandPresentsAfterTheEndAreAllowed) {
  auto backend = Play("");
  // The near side of the limit: 999 presents after the end still succeed, while the death test
  // above, whose first present uses up its wait, must be gone by the 1000th.
  for (int i = 0; i < 999; ++i) EXPECT_EQ(Present(backend.get()), DD_OK);
}

}  // namespace
