// The headless backend: a virtual display, keyboard, mouse and window played
// by a script. Its clock counts presents, so runs are the same every time and
// it never sleeps.
#include <time.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/bitmap_writing.h"
#include "platform/endings.h"
#include "platform/file_system.h"
#include "platform/script/script.h"

namespace {

constexpr long kLongestScript = 16L * 1024 * 1024;
constexpr int kPresentsAfterEnd = 1000;
constexpr int kWindowStep = 0;  // kStartupSteps[0], "window"
constexpr size_t kScreenBytes = static_cast<size_t>(kScreenWidth) * kScreenHeight;
// Room the clipboard has from the start, so that the editor's own blocks
// (at most 261,744 bytes of text) are put there without allocating; a
// set-clipboard file may hold up to the longest script.
constexpr size_t kClipboardRoom = size_t{1} << 20;

struct DeviceFailure {
  int32_t pollsLetThrough;
  int32_t pollsToFail;
};

// A failing poll uses up nothing: the state stays for the next good poll.
bool TakeFailure(DeviceFailure* failure) {
  if (failure->pollsLetThrough > 0) {
    --failure->pollsLetThrough;
    return false;
  }
  if (failure->pollsToFail == 0) return false;
  --failure->pollsToFail;
  return true;
}

int32_t SaturatingAdd(int32_t a, int32_t b) {
  int64_t sum = int64_t{a} + b;
  if (sum > INT32_MAX) return INT32_MAX;
  if (sum < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(sum);
}

// Real time, the one exception to a script that never sleeps. A close request
// from a signal ends the sleep early, as it would wake a waiting editor: the
// sleep goes in short slices, so a request that comes just before one is
// seen at its end.
void SleepMilliseconds(int32_t milliseconds) {
  constexpr int64_t kSliceMs = 10;
  auto nowMs = [] {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
  };
  const int64_t deadline = nowMs() + milliseconds;
  while (!OutsideCloseRequested()) {
    const int64_t left = deadline - nowMs();
    if (left <= 0) return;
    const timespec slice{0, static_cast<long>(left < kSliceMs ? left : kSliceMs) * 1000000L};
    nanosleep(&slice, nullptr);
  }
}

// At most this long for an `await`: a guard against a file that never comes,
// not a time anything relies on.
constexpr int kLongestAwaitMilliseconds = 60000;
constexpr int kAwaitPollMilliseconds = 2;

// Real time until the file is there, as a test waits for the recovery copy
// instead of sleeping through its delay. A close request from a signal ends
// the wait early; allocates nothing, so it may come between counted frames.
void AwaitFile(const char* name) {
  for (int waited = 0; !PathEntryExists(name); waited += kAwaitPollMilliseconds) {
    if (waited >= kLongestAwaitMilliseconds) {
      std::fprintf(stderr, "await: \"%s\" was not there after %d s; the script goes on\n", name,
                   kLongestAwaitMilliseconds / 1000);
      return;
    }
    if (OutsideCloseRequested()) return;
    SleepMilliseconds(kAwaitPollMilliseconds);
  }
}

// Deep enough to run past any stack; each frame keeps its own page.
[[gnu::noinline]] int Recurse(int depth) {
  volatile char page[4096];
  page[0] = static_cast<char>(depth);
  int (*volatile next)(int) = Recurse;
  return next(depth + 1) + page[0];
}

[[noreturn]] void EndStillRunning() {
  std::fputs("script ended but the editor is still running\n", stderr);
  std::fflush(stderr);
  // Ends without the editor's own shutdown, so nothing is saved.
  std::_Exit(3);
}

struct ScriptBackend final : Backend {
  Script script;
  size_t nextLine = 0;
  int32_t presentsToWait = 0;
  bool ended = false;
  int presentsSinceEnd = 0;
  bool failingSteps[kStartupStepCount] = {};

  BYTE keys[256] = {};
  bool held[4] = {};
  bool clicked[4] = {};
  int32_t motionX = 0;
  int32_t motionY = 0;
  int32_t wheelMotion = 0;
  DeviceFailure keyboardFailure{};
  DeviceFailure mouseFailure{};
  int32_t flipsToFail = 0;
  int failedFlipsInRow = 0;

  // Reserved once for every line that posts plus the end's close, so posting never allocates.
  std::vector<BackendEvent> events;
  size_t nextEvent = 0;

  // The clipboard's text; none while empty.
  std::vector<char> clipboard;

  uint8_t screen[kScreenBytes] = {};
  // Kept in place: a frame that changes the title allocates nothing.
  char title[1024] = {};
  PALETTEENTRY screenPalette[256] = {};

  void Post(BackendEventType type, WPARAM wParam, int32_t keyFlags = 0) {
    BackendEvent event{type, wParam};
    event.shift = (keyFlags & kKeyShift) != 0;
    event.control = (keyFlags & kKeyControl) != 0;
    event.repeat = (keyFlags & kKeyRepeat) != 0;
    events.push_back(event);
  }

  // The window's title as it stands, and a line end.
  void WriteTitle(const char* name) {
    FILE* file = OpenFileStream(name, "wb");
    bool written = file != nullptr && std::fprintf(file, "%s\n", title) >= 0;
    int problem = errno;
    if (file != nullptr && std::fclose(file) != 0) written = false;
    if (!written) std::fprintf(stderr, "Quillmoor: can't write the title \"%s\": %s\n", name, std::strerror(problem));
  }

  void WriteDump(const char* name) {
    uint8_t header[kIndexedBitmapHeaderSize];
    EncodeIndexedBitmapHeader(header, kScreenWidth, kScreenHeight, screenPalette);
    FILE* file = OpenFileStream(name, "wb");
    bool written = file != nullptr && std::fwrite(header, 1, sizeof header, file) == sizeof header;
    for (int y = kScreenHeight - 1; written && y >= 0; --y) {
      written = std::fwrite(screen + static_cast<size_t>(y) * kScreenWidth, 1, kScreenWidth, file) ==
                static_cast<size_t>(kScreenWidth);
    }
    int problem = errno;
    if (file != nullptr && std::fclose(file) != 0) written = false;
    if (!written) std::fprintf(stderr, "Quillmoor: can't write the dump \"%s\": %s\n", name, std::strerror(problem));
  }

  // The file's bytes become the clipboard's text (an empty file: none).
  void SetClipboardFromFile(const char* name) {
    clipboard.clear();
    std::string problem;
    FILE* file = OpenInputStream(name, problem);
    if (file == nullptr) {
      std::fprintf(stderr, "Quillmoor: can't read the clipboard's text \"%s\": %s\n", name,
                   problem.empty() ? std::strerror(errno) : problem.c_str());
      return;
    }
    char chunk[65536];
    size_t got = 0;
    bool tooLong = false;
    while (!tooLong && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
      tooLong = clipboard.size() + got > static_cast<size_t>(kLongestScript);
      if (!tooLong) clipboard.insert(clipboard.end(), chunk, chunk + got);
    }
    bool failed = std::ferror(file) != 0;
    int reason = errno;
    std::fclose(file);
    if (tooLong || failed) {
      clipboard.clear();
      if (tooLong) {
        std::fprintf(stderr, "Quillmoor: the clipboard's text \"%s\" is longer than %ld bytes\n", name, kLongestScript);
      } else {
        std::fprintf(stderr, "Quillmoor: can't read the clipboard's text \"%s\": %s\n", name, std::strerror(reason));
      }
    }
  }

  // The clipboard's text as it stands, byte for byte (none: an empty file).
  void WriteClipboard(const char* name) {
    FILE* file = OpenFileStream(name, "wb");
    bool written = file != nullptr && std::fwrite(clipboard.data(), 1, clipboard.size(), file) == clipboard.size();
    int problem = errno;
    if (file != nullptr && std::fclose(file) != 0) written = false;
    if (!written) {
      std::fprintf(stderr, "Quillmoor: can't write the clipboard \"%s\": %s\n", name, std::strerror(problem));
    }
  }

  void RunLine(const ScriptLine& line) {
    switch (line.command) {
      case ScriptCommand::Wait:
        presentsToWait = line.first;
        break;
      case ScriptCommand::Keys:
        std::memcpy(keys, script.keySets[static_cast<size_t>(line.first)].down, sizeof keys);
        break;
      case ScriptCommand::Press:
        held[line.first] = true;
        break;
      case ScriptCommand::Release:
        held[line.first] = false;
        break;
      case ScriptCommand::Click:
        clicked[line.first] = true;
        break;
      case ScriptCommand::Move:
        motionX = SaturatingAdd(motionX, line.first);
        motionY = SaturatingAdd(motionY, line.second);
        break;
      case ScriptCommand::Key:
        Post(BackendEventType::Key, static_cast<WPARAM>(line.first), line.second);
        break;
      case ScriptCommand::Wheel: {
        // Towards the user is down the wheel axis: negative.
        int64_t motion = int64_t{line.first} * -WHEEL_DELTA;
        wheelMotion = SaturatingAdd(wheelMotion, static_cast<int32_t>(motion));
        break;
      }
      case ScriptCommand::Close:
        Post(BackendEventType::Close, 0);
        break;
      case ScriptCommand::Activate:
        // As a desktop passes an int through WPARAM: sign-extended.
        Post(BackendEventType::Activate, static_cast<WPARAM>(static_cast<intptr_t>(line.first)));
        break;
      case ScriptCommand::FailKeyboard:
        keyboardFailure = DeviceFailure{line.second, line.first};
        break;
      case ScriptCommand::FailMouse:
        mouseFailure = DeviceFailure{line.second, line.first};
        break;
      case ScriptCommand::FailFlip:
        flipsToFail = line.first;
        break;
      case ScriptCommand::FailInit:
        failingSteps[line.first] = true;
        break;
      case ScriptCommand::Dump:
        WriteDump(script.names.c_str() + line.first);
        break;
      case ScriptCommand::Title:
        WriteTitle(script.names.c_str() + line.first);
        break;
      case ScriptCommand::Raise:
        std::raise(line.first);
        break;
      case ScriptCommand::DropDisplay:
        ReportDisplayLost();
      case ScriptCommand::Sleep:
        SleepMilliseconds(line.first);
        break;
      case ScriptCommand::Await:
        AwaitFile(script.names.c_str() + line.first);
        break;
      case ScriptCommand::OverflowStack:
        Recurse(0);
        break;
      case ScriptCommand::SetClipboard:
        SetClipboardFromFile(script.names.c_str() + line.first);
        break;
      case ScriptCommand::DumpClipboard:
        WriteClipboard(script.names.c_str() + line.first);
        break;
    }
  }

  // Runs lines up to the next wait; the end of the script closes the window.
  void RunLines() {
    while (nextLine < script.lines.size()) {
      const ScriptLine& line = script.lines[nextLine++];
      RunLine(line);
      if (line.command == ScriptCommand::Wait) return;
    }
    if (!ended) {
      ended = true;
      Post(BackendEventType::Close, 0);
    }
  }

  void Tick() {
    if (ended) {
      if (++presentsSinceEnd >= kPresentsAfterEnd) EndStillRunning();
      return;
    }
    if (presentsToWait > 0 && --presentsToWait == 0) RunLines();
  }

  bool FailInit(const char* step) override {
    // The window's failure is OpenWindow's, which knows the title to name.
    for (int i = 0; i < kStartupStepCount; ++i) {
      if (i != kWindowStep && std::strcmp(kStartupSteps[i], step) == 0) return failingSteps[i];
    }
    return false;
  }

  bool OpenWindow(const char* windowTitle) override {
    SetTitle(windowTitle);
    if (!failingSteps[kWindowStep]) return true;
    std::fprintf(stderr, "Quillmoor: can't open the window \"%s\": start-up failure injected by the script\n",
                 windowTitle);
    return false;
  }

  void CloseWindow() override {}

  HRESULT Present(const uint8_t* pixels, const PALETTEENTRY* palette) override {
    if (flipsToFail > 0) {
      --flipsToFail;
      // The device gives up a present after kFlipTryLimit flips: that ends the present too.
      if (++failedFlipsInRow == kFlipTryLimit) {
        failedFlipsInRow = 0;
        Tick();
      }
      return DDERR_SURFACELOST;
    }
    failedFlipsInRow = 0;
    std::memcpy(screen, pixels, kScreenBytes);
    std::memcpy(screenPalette, palette, sizeof screenPalette);
    Tick();
    return DD_OK;
  }

  HRESULT PollKeyboard(BYTE state[256]) override {
    if (TakeFailure(&keyboardFailure)) return DIERR_INPUTLOST;
    std::memcpy(state, keys, sizeof keys);
    return DI_OK;
  }

  HRESULT PollMouse(DIMOUSESTATE* state) override {
    if (TakeFailure(&mouseFailure)) return DIERR_INPUTLOST;
    *state = DIMOUSESTATE{motionX, motionY, wheelMotion, {}};
    for (int button = 0; button < 4; ++button) {
      state->rgbButtons[button] = held[button] || clicked[button] ? 0x80 : 0;
      clicked[button] = false;
    }
    motionX = 0;
    motionY = 0;
    wheelMotion = 0;
    return DI_OK;
  }

  bool NextEvent(BackendEvent* event, bool wait) override {
    for (;;) {
      if (nextEvent < events.size()) {
        *event = events[nextEvent++];
        return true;
      }
      if (!wait) return false;
      // The platform turns a close request from a signal into its message.
      if (OutsideCloseRequested()) return false;
      // The editor waits for a message that the script can never send.
      if (ended) EndStillRunning();
      // While the editor sleeps, time passes: the pending wait is over.
      presentsToWait = 0;
      RunLines();
    }
  }

  void SetTitle(const char* windowTitle) override { std::snprintf(title, sizeof title, "%s", windowTitle); }

  bool SetClipboardText(const char* text) override {
    clipboard.assign(text, text + std::strlen(text));
    return true;
  }

  size_t ReadClipboardText(char* text, size_t room) override {
    if (!clipboard.empty()) std::memcpy(text, clipboard.data(), clipboard.size() < room ? clipboard.size() : room);
    return clipboard.size();
  }

  void ShowMessageBox(const char*, const char*, MessageBoxIcon) override {}

  uint32_t Ticks() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
  }
};

bool ReadScriptFile(const char* path, std::vector<char>* text) {
  FILE* file = OpenFileStream(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "%s:0: can't read the script: %s\n", path, std::strerror(errno));
    return false;
  }
  char chunk[65536];
  size_t got = 0;
  bool tooLong = false;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    if (text->size() + got > static_cast<size_t>(kLongestScript)) {
      tooLong = true;
      break;
    }
    text->insert(text->end(), chunk, chunk + got);
  }
  bool failed = std::ferror(file) != 0;
  int problem = errno;
  std::fclose(file);
  if (tooLong) {
    std::fprintf(stderr, "%s:0: the script is longer than %ld bytes\n", path, kLongestScript);
    return false;
  }
  if (failed) {
    std::fprintf(stderr, "%s:0: can't read the script: %s\n", path, std::strerror(problem));
    return false;
  }
  return true;
}

}  // namespace

Backend* CreateScriptBackend(const char* scriptPath, int* exitStatus) {
  std::vector<char> text;
  if (!ReadScriptFile(scriptPath, &text)) {
    *exitStatus = 2;
    return nullptr;
  }
  ScriptBackend* backend = new ScriptBackend;
  char error[512];
  if (!ParseScript(text.data(), text.size(), scriptPath, &backend->script, error, sizeof error)) {
    std::fprintf(stderr, "%s\n", error);
    delete backend;
    *exitStatus = 2;
    return nullptr;
  }
  size_t posting = 1;
  for (const ScriptLine& line : backend->script.lines) {
    posting += line.command == ScriptCommand::Key || line.command == ScriptCommand::Close ||
               line.command == ScriptCommand::Activate;
  }
  backend->events.reserve(posting);
  backend->clipboard.reserve(kClipboardRoom);
  backend->RunLines();
  *exitStatus = 0;
  return backend;
}
