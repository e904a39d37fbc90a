/*
 * Keeps a single message with the tick it was shown at and paints it under the view until its time
 * runs out. ShowNotice overwrites the one buffer, so notices don't queue. Expiry is worked out
 * when CurrentNotice is asked, which DrawNoticeLine does each time it draws. The duration is read
 * from the environment on first use and then kept.
 */
#include "edit/notices.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "device/graphics_device.h"
#include "edit/band.h"
#include "platform/ascii.h"
#include "platform/platform.h"
#include "platform/system_text.h"
#include "platform/win32.h"

namespace {

constexpr uint32_t kDefaultNoticeMs = 3000;
constexpr uint32_t kMostNoticeMs = 86400000;

struct Notice {
  char text[96] = {};
  DWORD shownAt = 0;
  bool up = false;
  bool durationRead = false;
  uint32_t duration = kDefaultNoticeMs;
};

Notice notice;

// QUILLMOOR_NOTICE_MS, read once; anything but a number in range is said
// and the default kept.
uint32_t NoticeDuration() {
  if (notice.durationRead) return notice.duration;
  // Set before the parsing, so a bad value is reported once and not on every frame.
  notice.durationRead = true;
  const std::string given = EnvironmentValue("QUILLMOOR_NOTICE_MS");
  if (given.empty()) return notice.duration;
  uint64_t value = 0;
  const char* at = given.c_str();
  // Testing value before each multiplication keeps it at 864,000,009 at most, so a long number
  // can't overflow: 99999999999 stops after eight digits, already over the limit.
  for (; DigitValue(static_cast<unsigned char>(*at), 10) >= 0 && value <= kMostNoticeMs; ++at) {
    value = value * 10 + static_cast<uint64_t>(*at - '0');
  }
  if (*at != 0 || value > kMostNoticeMs) {
    std::fprintf(stderr, "Quillmoor: QUILLMOOR_NOTICE_MS must be a number of milliseconds from 0 to %u, not \"%s\"\n",
                 kMostNoticeMs, given.c_str());
    return notice.duration;
  }
  notice.duration = static_cast<uint32_t>(value);
  return notice.duration;
}

}  // namespace

void ShowNotice(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Text beyond 95 characters is cut to leave room for the terminator.
  std::vsnprintf(notice.text, sizeof notice.text, format, args);
  va_end(args);
  notice.shownAt = GetTickCount();
  notice.up = true;
  // An idle editor sleeps until something happens: its end is something.
  WakeIdleWaitBy(notice.shownAt + NoticeDuration());
}

const char* CurrentNotice() {
  // Clearing the flag, not just hiding the text, keeps an expired notice from coming back when the
  // tick difference wraps. A duration of 0 expires at once.
  if (!notice.up) return nullptr;
  // Unsigned, so a tick count that wrapped around still counts right.
  if (GetTickCount() - notice.shownAt >= NoticeDuration()) notice.up = false;
  return notice.up ? notice.text : nullptr;
}

void DrawNoticeLine() {
  const char* text = CurrentNotice();
  if (text == nullptr) return;
  IDirectDrawSurface4* back = graphicsDevice.backBuffer;
  DDSURFACEDESC2 desc = {};
  desc.dwSize = kSurfaceDescSize;
  if (back == nullptr || back->Lock(nullptr, &desc, 0, nullptr) != DD_OK) return;
  DrawBandLine(static_cast<uint8_t*>(desc.lpSurface), desc.lPitch, NoticeLineTop(), text, BandTextColour());
  back->Unlock(nullptr);
}
