#include "platform/sdl/renderer_choice.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#if defined(__unix__) || defined(__APPLE__)
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#define QUILLMOOR_PROBE_IN_CHILD 1
#endif
// Where the kernel lists the GPUs that a GL driver can draw with.
#if defined(__unix__) && !defined(__APPLE__)
#define QUILLMOOR_RENDER_NODES 1
#endif

namespace {

constexpr unsigned kGlRenderer = 0x1F01;  // GL_RENDERER
constexpr int kProbeTimeoutMs = 5000;

// Names that software GL drivers give themselves in GL_RENDERER.
constexpr const char* kSoftwareGlNames[] = {
    "llvmpipe", "softpipe", "swrast", "software rasterizer", "gdi generic", "apple software renderer", "swiftshader",
};

bool ContainsIgnoringCase(const char* text, const char* word) {
  size_t length = std::strlen(word);
  for (const char* p = text; *p != '\0'; ++p) {
    if (SDL_strncasecmp(p, word, length) == 0) return true;
  }
  return false;
}

bool IsGlDriver(const char* name) { return std::strncmp(name, "opengl", 6) == 0; }

// Opens a hidden GL window with the context the driver would use and writes
// its GL_RENDERER to text; false when there is no GL.
bool ReadGlRenderer(const char* driverName, char* text, size_t size) {
  if (std::strcmp(driverName, "opengles2") == 0) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  } else if (std::strcmp(driverName, "opengles") == 0) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
  }
  SDL_Window* window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (window == nullptr) return false;
  bool found = false;
  if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
    // The GL entry point's calling convention is the one line that differs;
    // it stays beside its only use.
#if defined(_WIN32)
    using GetString = const unsigned char*(__stdcall*)(unsigned);
#else
    using GetString = const unsigned char* (*)(unsigned);
#endif
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* renderer = getString != nullptr ? getString(kGlRenderer) : nullptr;
    if (renderer != nullptr) {
      SDL_strlcpy(text, reinterpret_cast<const char*>(renderer), size);
      found = true;
    }
    SDL_GL_DeleteContext(context);
  }
  SDL_DestroyWindow(window);
  return found;
}

// GL_RENDERER of the GL the driver would use, read with SDL's video started
// in this process and stopped again.
bool ProbeHere(const char* driverName, char* text, size_t size) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  bool found = ReadGlRenderer(driverName, text, size);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return found;
}

// Whether the kernel lists a GPU to draw with: a render node
// (/dev/dri/renderD128, ...), or the device of NVIDIA's own driver. Without
// one every GL is software, so there is nothing to check.
bool GpuListed() {
#if QUILLMOOR_RENDER_NODES
  if (access("/dev/nvidia0", F_OK) == 0) return true;
  DIR* folder = opendir("/dev/dri");
  if (folder == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(folder)) {
    if (std::strncmp(entry->d_name, "renderD", 7) == 0) found = true;
  }
  closedir(folder);
  return found;
#else
  return true;  // no list to look at: the check decides
#endif
}

// QUILLMOOR_GL_CHECK=1: the check runs where no GPU is listed, so that the
// tests can run it on the software GL of machines without one.
bool CheckForced() {
  const char* value = SDL_getenv("QUILLMOOR_GL_CHECK");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// The choice between BeginPicturePathChoice and FinishPicturePathChoice.
struct PathChoice {
  bool made = false;  // path holds the answer
  PicturePath path = PicturePath::Surface;
  bool checked = false;  // the GL driver was checked, and gave this name ("" for none)
  char renderer[256] = {};
#if QUILLMOOR_PROBE_IN_CHILD
  pid_t child = -1;  // the check's process, while it runs
  int answer = -1;   // the end of its pipe that the GL_RENDERER comes down
#endif
};

PathChoice choice;

#if QUILLMOOR_PROBE_IN_CHILD
// Starts the check in a child process that sends the string back through a
// pipe; false when it can't be started.
bool StartProbeChild(const char* driverName) {
  int ends[2];
  if (pipe(ends) != 0) return false;
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  if (child == 0) {
    close(ends[0]);
    // The GL driver's own complaints are not the editor's.
    int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, 2);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    char found[256] = {};
    if (ProbeHere(driverName, found, sizeof found)) {
      ssize_t written = write(ends[1], found, std::strlen(found));
      (void)written;
    }
    _exit(0);
  }
  close(ends[1]);
  // Not handed to the programs the editor may start.
  fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  choice.child = child;
  choice.answer = ends[0];
  return true;
}

// The child's answer, waited for: false when it sent none. A child that
// hangs or dies counts as no usable GL.
bool TakeProbeAnswer(char* text, size_t size) {
  size_t length = 0;
  bool ended = false;
  while (!ended && length + 1 < size) {
    pollfd waiting{choice.answer, POLLIN, 0};
    if (poll(&waiting, 1, kProbeTimeoutMs) <= 0) break;
    ssize_t got = read(choice.answer, text + length, size - 1 - length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) ended = true;
    if (got > 0) length += static_cast<size_t>(got);
  }
  close(choice.answer);
  text[length] = '\0';
  if (!ended) kill(choice.child, SIGKILL);
  int status = 0;
  while (waitpid(choice.child, &status, 0) < 0 && errno == EINTR) {
  }
  choice.child = -1;
  choice.answer = -1;
  return ended && length > 0;
}
#endif

// Settles the choice now unless a GL driver must be checked, which starts
// (in a process of its own where one can be had) and is answered later.
void BeginByMachine() {
  choice.made = true;
  choice.path = PicturePath::Surface;
  int driver = AcceleratedRenderDriver();
  if (driver < 0) return;
  SDL_RendererInfo info;
  if (SDL_GetRenderDriverInfo(driver, &info) != 0) return;
  // Direct3D and Metal are always the system's GPU path.
  if (!IsGlDriver(info.name)) {
    choice.path = PicturePath::Accelerated;
    return;
  }
  if (!GpuListed() && !CheckForced()) return;
#if QUILLMOOR_PROBE_IN_CHILD
  if (StartProbeChild(info.name)) choice.made = false;
#else
  bool found = ProbeHere(info.name, choice.renderer, sizeof choice.renderer);
  choice.checked = true;
  if (found && !IsSoftwareGlRenderer(choice.renderer)) choice.path = PicturePath::Accelerated;
#endif
}

}  // namespace

bool ParseRendererRequest(const char* value, PicturePath* path) {
  if (std::strcmp(value, "software") == 0) {
    *path = PicturePath::Surface;
    return true;
  }
  if (std::strcmp(value, "accelerated") == 0) {
    *path = PicturePath::Accelerated;
    return true;
  }
  return false;
}

bool IsSoftwareGlRenderer(const char* glRenderer) {
  for (const char* name : kSoftwareGlNames) {
    if (ContainsIgnoringCase(glRenderer, name)) return true;
  }
  return false;
}

void BeginPicturePathChoice() {
  AbandonPicturePathChoice();
  const char* request = SDL_getenv("QUILLMOOR_RENDERER");
  if (request != nullptr && request[0] != '\0') {
    PicturePath path;
    if (ParseRendererRequest(request, &path)) {
      choice.made = true;
      choice.path = path;
      return;
    }
    std::fprintf(stderr,
                 "Quillmoor: QUILLMOOR_RENDERER=%s is neither \"software\" nor \"accelerated\"; choosing by the "
                 "machine\n",
                 request);
  }
  BeginByMachine();
}

PicturePath FinishPicturePathChoice() {
#if QUILLMOOR_PROBE_IN_CHILD
  if (!choice.made && choice.child >= 0) {
    bool found = TakeProbeAnswer(choice.renderer, sizeof choice.renderer);
    choice.checked = true;
    if (found && !IsSoftwareGlRenderer(choice.renderer)) choice.path = PicturePath::Accelerated;
  }
#endif
  choice.made = true;
  return choice.path;
}

const char* CheckedGlRenderer() { return choice.checked ? choice.renderer : nullptr; }

void AbandonPicturePathChoice() {
#if QUILLMOOR_PROBE_IN_CHILD
  if (choice.child >= 0) {
    close(choice.answer);
    kill(choice.child, SIGKILL);
    int status = 0;
    while (waitpid(choice.child, &status, 0) < 0 && errno == EINTR) {
    }
  }
#endif
  choice = PathChoice{};
}

int AcceleratedRenderDriver() {
  const char* named = SDL_getenv("SDL_RENDER_DRIVER");
  int first = -1;
  int count = SDL_GetNumRenderDrivers();
  for (int i = 0; i < count; ++i) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) != 0) continue;
    if ((info.flags & SDL_RENDERER_ACCELERATED) == 0 || std::strcmp(info.name, "software") == 0) continue;
    if (named != nullptr && SDL_strcasecmp(named, info.name) == 0) return i;
    if (first < 0) first = i;
  }
  return first;
}
