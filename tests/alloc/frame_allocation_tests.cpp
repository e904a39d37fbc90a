// The editor allocates nothing per frame: a few hundred scripted frames of
// painting, scrolling and a tile-picker run, counted from the first frame's
// keyboard poll to the close request that leads to WM_DESTROY. The count is
// the whole process's, and the run lasts long enough for the helper thread
// to write a recovery copy of the painted level in the middle of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "allocation_counter.h"
#include "app/application.h"
#include "edit/editor_state.h"
#include "platform/platform.h"

namespace {

// Hands everything to the platform's own backend; switches counting on at
// the first keyboard poll, the first thing a frame does, and off when the
// close event is taken.
struct CountingBackend final : Backend {
  Backend* inner = nullptr;
  int presents = 0;
  int presentsCounted = 0;
  bool closed = false;
  bool copySeen = false;

  bool FailInit(const char* step) override { return inner->FailInit(step); }
  bool OpenWindow(const char* title) override { return inner->OpenWindow(title); }
  void CloseWindow() override { inner->CloseWindow(); }
  HRESULT Present(const uint8_t* pixels, const PALETTEENTRY* palette) override {
    ++presents;
    // A plain system call: looking must not allocate either.
    if (!closed && access(".vmr.lvl.recovery", F_OK) == 0) copySeen = true;
    return inner->Present(pixels, palette);
  }
  HRESULT PollKeyboard(BYTE keys[256]) override {
    if (presents == 0 && !closed) StartCountingAllocations();
    return inner->PollKeyboard(keys);
  }
  HRESULT PollMouse(DIMOUSESTATE* state) override { return inner->PollMouse(state); }
  bool NextEvent(BackendEvent* event, bool wait) override {
    bool taken = inner->NextEvent(event, wait);
    if (taken && event->type == BackendEventType::Close && !closed) {
      StopCountingAllocations();
      closed = true;
      presentsCounted = presents;
    }
    return taken;
  }
  void SetTitle(const char* title) override { inner->SetTitle(title); }
  void ShowMessageBox(const char* text, const char* caption, MessageBoxIcon icon) override {
    inner->ShowMessageBox(text, caption, icon);
  }
  uint32_t Ticks() override { return inner->Ticks(); }
  bool SetClipboardText(const char* text) override { return inner->SetClipboardText(text); }
  size_t ReadClipboardText(char* text, size_t room) override { return inner->ReadClipboardText(text, room); }
};

// Paints along a path with the left button, erases with the right, scrolls
// right and back, and opens the picker from the selected-tile box to pick
// tile 123 at (100, 200); then shows the status line, undoes and redoes, and
// gets around with the wheel and the keys; selects, copies (to the
// clipboard), pastes (from it), cuts, fills, and inserts and deletes
// columns; shows the overview and clicks and drags on it. The first copy is due at once
// and awaited after the first painting, so the recovery copy is written
// while frames still run.
constexpr char kSession[] =
    "wait 2\n"
    "press 0\n"
    "move 60 0\nwait 20\nmove 0 60\nwait 20\nmove 60 60\nwait 20\n"
    "release 0\n"
    "wait 1\nawait .vmr.lvl.recovery\nwait 5\n"
    "keys RIGHT\nwait 40\nkeys\nwait 5\n"
    "press 1\nmove -30 30\nwait 20\nrelease 1\n"
    "keys LEFT\nwait 30\nkeys\nwait 5\n"
    "move 480 -170\nwait 2\n"  // the cursor onto the box at (620, 30)
    "click 0\nwait 3\n"        // opens the picker
    "move -520 170\nwait 3\n"  // to (100, 200) on the sheet
    "click 0\nwait 5\n"        // picks there
    "press 0\nmove -50 -50\nwait 60\nrelease 0\n"
    "keys RIGHT\nwait 60\nkeys LEFT\nwait 60\nkeys\n"
    "key f1\nwait 10\n"                                     // the status line
    "key ctrl+z\nwait 5\nkey ctrl+y\nwait 5\nkey ctrl+z\n"  // undo and redo
    "wheel 3\nwait 5\nkey end\nwait 5\nkey home\nwait 5\n"
    // A selection copied, floated, placed and dropped; cut, filled and
    // cleared; columns inserted and deleted, the last undone.
    "keys LSHIFT\npress 0\nwait 1\nmove 64 32\nwait 3\nrelease 0\nkeys\nwait 2\n"
    "key ctrl+c\nwait 2\nkey ctrl+v\nmove 100 0\nwait 2\nclick 0\nwait 3\nclick 1\nwait 3\n"
    "key ctrl+x\nwait 2\nkey f\nwait 2\nkey delete\nwait 2\n"
    "key insert\nwait 2\nkey ctrl+delete\nwait 2\nkey ctrl+delete\nwait 2\n"
    "key ctrl+z\nwait 5\n"
    // The overview, a click and a drag on it.
    "key f2\nwait 3\nmove -1000 -1000\nwait 1\nmove 300 400\nwait 1\nclick 0\nwait 3\n"
    "press 0\nwait 1\nmove 200 0\nwait 2\nrelease 0\nwait 2\n"
    "wait 20\n";

void CopyDemoFile(const std::filesystem::path& folder, const char* name) {
  std::filesystem::copy_file(std::filesystem::path(QUILLMOOR_DEMO_DIR) / name, folder / name);
}

TEST(FrameAllocations, NoneFromTheFirstFrameToTheClose) {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillmoor-alloc-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  std::filesystem::path folder = pattern;
  for (const char* name : {"EX.BMP", "EDIT.BMP", "length.txt", "vmr.lvl"}) CopyDemoFile(folder, name);
  std::ofstream(folder / "session.txt") << kSession;
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  setenv("QUILLMOOR_RECOVERY_DELAYS", "0 3600000", 1);
  // The copied block is kept at the end, in the run's own folder.
  const char* state = std::getenv("XDG_STATE_HOME");
  const bool hadState = state != nullptr;
  const std::string savedState = hadState ? state : "";
  setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
  // The scripted backend, as the editor's start-up would make it for
  // QUILLMOOR_SCRIPT, wrapped in the counting one.
  int scriptStatus = 0;
  Backend* script = CreateScriptBackend("session.txt", &scriptStatus);
  ASSERT_NE(script, nullptr);
  CountingBackend counting;
  counting.inner = script;
  UsePlatformBackend(&counting);
  int status = WinMain(GetModuleHandleA(nullptr), nullptr, "", SW_SHOWNORMAL);
  UsePlatformBackend(nullptr);
  delete script;
  unsetenv("QUILLMOOR_RECOVERY_DELAYS");
  if (hadState) {
    setenv("XDG_STATE_HOME", savedState.c_str(), 1);
  } else {
    unsetenv("XDG_STATE_HOME");
  }

  std::filesystem::current_path(previous);
  std::filesystem::remove_all(folder);

  EXPECT_EQ(status, 0);
  EXPECT_TRUE(counting.closed);
  EXPECT_GE(counting.presentsCounted, 300);
  EXPECT_EQ(editorState.selectedTiles[0], 123) << "the picker did not run";
  EXPECT_TRUE(counting.copySeen) << "no recovery copy was written while frames ran";
  EXPECT_EQ(CountedAllocations(), 0) << "allocations between the first frame and the close";
}

struct alignas(128) WideBlock {
  char bytes[128];
};

// Where each block goes, so that no allocation can be left out as unused.
void* volatile sink = nullptr;

struct Allocator {
  const char* name;
  void* (*allocate)();
  void (*release)(void*);
};

void ReleaseWithFree(void* block) { std::free(block); }

const Allocator kAllocators[] = {
    {"malloc", [] { return std::malloc(10); }, ReleaseWithFree},
    {"calloc", [] { return std::calloc(2, 10); }, ReleaseWithFree},
    {"realloc", [] { return std::realloc(nullptr, 10); }, ReleaseWithFree},
    {"aligned_alloc", [] { return aligned_alloc(64, 64); }, ReleaseWithFree},
    {"posix_memalign",
     [] {
       void* block = nullptr;
       return posix_memalign(&block, 64, 10) == 0 ? block : nullptr;
     },
     ReleaseWithFree},
    {"memalign", [] { return memalign(64, 10); }, ReleaseWithFree},
    {"valloc", [] { return valloc(10); }, ReleaseWithFree},
    {"new", [] { return static_cast<void*>(new int(1)); }, [](void* block) { delete static_cast<int*>(block); }},
    {"new[]", [] { return static_cast<void*>(new int[4]); }, [](void* block) { delete[] static_cast<int*>(block); }},
    {"new nothrow", [] { return static_cast<void*>(new (std::nothrow) int(2)); },
     [](void* block) { delete static_cast<int*>(block); }},
    {"aligned new", [] { return static_cast<void*>(new WideBlock); },
     [](void* block) { delete static_cast<WideBlock*>(block); }},
    {"aligned new[]", [] { return static_cast<void*>(new WideBlock[2]); },
     [](void* block) { delete[] static_cast<WideBlock*>(block); }},
};

// The counter itself sees every kind of allocation, so a zero above means
// something.
TEST(FrameAllocations, TheCounterSeesEveryAllocator) {
  for (const Allocator& allocator : kAllocators) {
    long before = CountedAllocations();
    StartCountingAllocations();
    sink = allocator.allocate();
    StopCountingAllocations();
    EXPECT_GT(CountedAllocations(), before) << allocator.name;
    EXPECT_NE(sink, nullptr) << allocator.name;
    allocator.release(sink);
  }
}

}  // namespace
