#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/platform/fake_backend.h"

namespace {

// The display as start-up leaves it: DirectDraw object, exclusive 640 x 480 x 8
// mode, primary surface with its back buffer.
class DisplayTest : public testing::Test {
 protected:
  // The backend goes in before the first call, and exclusive use is taken before the primary
  // surface is made, as a flipping chain is refused without it. Two back buffers give a chain of
  // three surfaces. A failed ASSERT here skips the test body but not TearDown, which is why that
  // tests its pointers for null.
  void SetUp() override {
    UsePlatformBackend(&backend);
    ClearPlatformReleaseLog();
    IDirectDraw* first = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &first, nullptr), DD_OK);
    ASSERT_EQ(first->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&directDraw)), S_OK);
    // The log was cleared before this release, so each test's log begins with it.
    first->Release();
    ASSERT_EQ(directDraw->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    ASSERT_EQ(directDraw->SetDisplayMode(640, 480, 8, 0, 0), DD_OK);
    DDSURFACEDESC2 desc{};
    desc.dwSize = kSurfaceDescSize;
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.dwBackBufferCount = 2;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    ASSERT_EQ(directDraw->CreateSurface(&desc, &primary, nullptr), DD_OK);
    DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, 0};
    ASSERT_EQ(primary->GetAttachedSurface(&caps, &backBuffer), DD_OK);
  }

  // backBuffer is not released, yet the count must still reach 0. The backend is taken out last,
  // before the fixture that holds it is destroyed.
  void TearDown() override {
    for (IDirectDrawSurface4* surface : surfaces) surface->Release();
    if (primary != nullptr) primary->Release();
    if (directDraw != nullptr) directDraw->Release();
    EXPECT_EQ(LivePlatformObjects(), 0);
    UsePlatformBackend(nullptr);
  }

  // The fixture owns the result and releases it in TearDown, so a test must not release it without
  // also taking it off the list. The checks are EXPECTs because an ASSERT can't be used in a
  // function that returns a value; on failure the caller gets null.
  IDirectDrawSurface4* MakeSurface(DWORD width, DWORD height) {
    DDSURFACEDESC2 desc{};
    desc.dwSize = kSurfaceDescSize;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = width;
    desc.dwHeight = height;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    IDirectDrawSurface4* surface = nullptr;
    EXPECT_EQ(directDraw->CreateSurface(&desc, &surface, nullptr), DD_OK);
    if (surface != nullptr) surfaces.push_back(surface);
    return surface;
  }

  // Each pixel gets its own value, 1 + its position, so misplaced copies show.
  static void Number(IDirectDrawSurface4* surface) {
    // The cast wraps: position 255 gets 0 and position 256 gets 1 again. Values are therefore
    // distinct only on surfaces of up to 256 pixels, and the back buffer repeats them.
    for (int i = 0; i < surface->width * surface->height; ++i) surface->pixels[i] = static_cast<uint8_t>(1 + i);
  }

  // Returns a copy, so a picture taken before a call can be compared with the surface after it.
  // Rows are taken to follow each other without padding.
  static std::vector<uint8_t> Pixels(const IDirectDrawSurface4* surface) {
    return std::vector<uint8_t>(surface->pixels, surface->pixels + surface->width * surface->height);
  }

  // The caller's own reference is dropped at once, yet the colours must still be found through the
  // display afterwards. May be called again to replace the palette.
  void AttachPalette(const PALETTEENTRY* entries) {
    IDirectDrawPalette* palette = nullptr;
    ASSERT_EQ(directDraw->CreatePalette(DDPCAPS_8BIT, const_cast<PALETTEENTRY*>(entries), &palette, nullptr), DD_OK);
    EXPECT_EQ(primary->SetPalette(palette), DD_OK);
    palette->Release();
  }

  FakeBackend backend;
  IDirectDraw4* directDraw = nullptr;
  IDirectDrawSurface4* primary = nullptr;
  // Borrowed from the primary's chain, never released by the tests.
  IDirectDrawSurface4* backBuffer = nullptr;
  // Owned here: TearDown releases each one.
  std::vector<IDirectDrawSurface4*> surfaces;
};

DDBLTFX FillWith(DWORD value) {
  DDBLTFX fx{};
  fx.dwSize = kBltFxSize;
  fx.dwFillColor = value;
  return fx;
}

TEST_F(DisplayTest, FillCoversTheWholeBackBuffer) {
  DDBLTFX fx = FillWith(255);
  // Right and bottom are exclusive, so this is exactly the whole surface.
  RECT all{0, 0, 640, 480};
  ASSERT_EQ(backBuffer->Blt(&all, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
  EXPECT_EQ(Pixels(backBuffer), std::vector<uint8_t>(640 * 480, 255));
}

TEST_F(DisplayTest, FillOfARectangleTouchesOnlyIt) {
  IDirectDrawSurface4* surface = MakeSurface(5, 4);
  DDBLTFX fx = FillWith(9);
  // Covers columns 1 to 3 and rows 1 to 2, six pixels in all.
  RECT inner{1, 1, 4, 3};
  ASSERT_EQ(surface->Blt(&inner, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  std::vector<uint8_t> expected = {
      0, 0, 0, 0, 0,  //
      0, 9, 9, 9, 0,  //
      0, 9, 9, 9, 0,  //
      0, 0, 0, 0, 0,
  };
  EXPECT_EQ(Pixels(surface), expected);
}

TEST_F(DisplayTest, FillOutsideTheSurfaceIsRefused) {
  IDirectDrawSurface4* surface = MakeSurface(5, 4);
  DDBLTFX fx = FillWith(9);
  // In turn: a negative left, a right edge of 6 on a width of 5, a bottom of 5 on a height of 4,
  // and a left beyond the right. None is clipped to fit; the whole fill is refused.
  for (RECT rect : {RECT{-1, 0, 2, 2}, RECT{0, 0, 6, 4}, RECT{0, 0, 5, 5}, RECT{3, 0, 2, 4}}) {
    EXPECT_EQ(surface->Blt(&rect, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_INVALIDRECT);
  }
  EXPECT_EQ(Pixels(surface), std::vector<uint8_t>(20, 0));
}

TEST_F(DisplayTest, PlainCopyPlacesEveryPixelOfTheRectangle) {
  IDirectDrawSurface4* source = MakeSurface(4, 3);
  IDirectDrawSurface4* dest = MakeSurface(6, 4);
  Number(source);  // 1 2 3 4 / 5 6 7 8 / 9 10 11 12
  // The key is one of the copied values, to show that a plain copy ignores it.
  DDCOLORKEY key{6, 6};
  source->SetColorKey(DDCKEY_SRCBLT, &key);
  // Columns 1 to 3 of rows 0 and 1, which are 2 3 4 and 6 7 8; they land with their corner at (2,
  // 1).
  RECT rect{1, 0, 4, 2};
  ASSERT_EQ(dest->BltFast(2, 1, source, &rect, DDBLTFAST_NOCOLORKEY | DDBLTFAST_WAIT), DD_OK);
  std::vector<uint8_t> expected = {
      0, 0, 0, 0, 0, 0,  //
      0, 0, 2, 3, 4, 0,  //
      0, 0, 6, 7, 8, 0,  // the key value is copied too
      0, 0, 0, 0, 0, 0,
  };
  EXPECT_EQ(Pixels(dest), expected);
}

TEST_F(DisplayTest, KeyedCopySkipsTheSourceKey) {
  IDirectDrawSurface4* source = MakeSurface(3, 2);
  IDirectDrawSurface4* dest = MakeSurface(3, 2);
  std::memcpy(source->pixels, std::vector<uint8_t>{4, 7, 4, 7, 7, 5}.data(), 6);
  // Filled with 1, which isn't in the source, so a skipped pixel is told from a copied one.
  std::memset(dest->pixels, 1, 6);
  DDCOLORKEY key{7, 7};
  ASSERT_EQ(source->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
  // A null rectangle means the whole source.
  ASSERT_EQ(dest->BltFast(0, 0, source, nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT), DD_OK);
  EXPECT_EQ(Pixels(dest), (std::vector<uint8_t>{4, 1, 4, 1, 1, 5}));
}

// Asking for a keyed copy from a source that has no key is no error: it acts as a plain copy.
TEST_F(DisplayTest, KeyedCopyWithoutAKeyCopiesEverything) {
  IDirectDrawSurface4* source = MakeSurface(3, 2);
  IDirectDrawSurface4* dest = MakeSurface(3, 2);
  Number(source);
  ASSERT_EQ(dest->BltFast(0, 0, source, nullptr, DDBLTFAST_SRCCOLORKEY), DD_OK);
  EXPECT_EQ(Pixels(dest), Pixels(source));
}

TEST_F(DisplayTest, TileOfOnlyTheKeyLeavesTheBackBufferUnchanged) {
  IDirectDrawSurface4* sheet = MakeSurface(640, 480);
  std::memset(sheet->pixels, 200, 640 * 480);
  DDCOLORKEY key{200, 200};
  sheet->SetColorKey(DDCKEY_SRCBLT, &key);
  Number(backBuffer);
  std::vector<uint8_t> before = Pixels(backBuffer);
  RECT tile{32, 0, 64, 32};
  ASSERT_EQ(backBuffer->BltFast(100, 100, sheet, &tile, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT), DD_OK);
  EXPECT_EQ(Pixels(backBuffer), before);
}

// Each case is tried plain and keyed, since both must check the bounds before the first write. The
// destination is 6 x 4: x = 5 with a width of 2 ends at 7, and y = 3 with a height of 2 ends at 5.
// The far destination would be -16 as a signed number, and its right edge, -14, would pass a check
// against the width alone.
TEST_F(DisplayTest, CopyOutsideASurfaceIsRefusedAndWritesNothing) {
  IDirectDrawSurface4* source = MakeSurface(4, 3);
  IDirectDrawSurface4* dest = MakeSurface(6, 4);
  Number(source);
  struct Case {
    const char* what;
    DWORD x, y;
    RECT rect;
  };
  const Case cases[] = {
      {"source right beyond its width", 0, 0, {2, 0, 5, 2}},
      {"source bottom beyond its height", 0, 0, {0, 2, 2, 4}},
      {"source left negative", 0, 0, {-1, 0, 2, 2}},
      {"source top negative", 0, 0, {0, -1, 2, 2}},
      {"inverted width", 0, 0, {3, 0, 1, 2}},
      {"inverted height", 0, 0, {0, 2, 2, 0}},
      {"destination beyond the right edge", 5, 0, {0, 0, 2, 2}},
      {"destination beyond the bottom edge", 0, 3, {0, 0, 2, 2}},
      {"destination far away", 0xFFFFFFF0u, 0, {0, 0, 2, 2}},
  };
  for (const Case& c : cases) {
    RECT rect = c.rect;
    EXPECT_EQ(dest->BltFast(c.x, c.y, source, &rect, DDBLTFAST_NOCOLORKEY), DDERR_INVALIDRECT) << c.what;
    EXPECT_EQ(dest->BltFast(c.x, c.y, source, &rect, DDBLTFAST_SRCCOLORKEY), DDERR_INVALIDRECT) << c.what;
  }
  EXPECT_EQ(Pixels(dest), std::vector<uint8_t>(24, 0));
}

// Emptiness has to be decided before the destination is checked: the second rectangle is 4 wide
// but 0 high, and at x = 6 it would end at 10 on a surface 6 wide.
TEST_F(DisplayTest, EmptyCopyDoesNothingAndSucceeds) {
  IDirectDrawSurface4* source = MakeSurface(4, 3);
  IDirectDrawSurface4* dest = MakeSurface(6, 4);
  Number(source);
  for (RECT rect : {RECT{1, 1, 1, 3}, RECT{0, 2, 4, 2}}) {
    EXPECT_EQ(dest->BltFast(6, 4, source, &rect, DDBLTFAST_NOCOLORKEY), DD_OK);
  }
  EXPECT_EQ(Pixels(dest), std::vector<uint8_t>(24, 0));
}

TEST_F(DisplayTest, ThreePresentsCycleThroughThreeSurfaces) {
  std::vector<const uint8_t*> drawnInto;
  for (int frame = 1; frame <= 4; ++frame) {
    // Taken before the flip, because flipping moves the memory between the surfaces while the
    // interface pointers stay the same.
    drawnInto.push_back(backBuffer->pixels);
    backBuffer->pixels[0] = static_cast<uint8_t>(frame);
    ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    // What was drawn is what the screen now shows.
    EXPECT_EQ(primary->pixels, drawnInto.back());
    EXPECT_EQ(primary->pixels[0], frame);
  }
  EXPECT_NE(drawnInto[0], drawnInto[1]);
  EXPECT_NE(drawnInto[1], drawnInto[2]);
  EXPECT_NE(drawnInto[0], drawnInto[2]);
  // The fourth frame is drawn into the memory of the first, so the chain has exactly three
  // members.
  EXPECT_EQ(drawnInto[3], drawnInto[0]);
  // The fake backend noted the first byte of each picture it was given, which shows that they
  // arrived in drawing order.
  EXPECT_EQ(backend.firstPixels, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(backend.presentedPixels, drawnInto);
}

// The surfaces may trade memory only after the backend has succeeded. Otherwise the undisplayed
// picture would move out of the back buffer, and drawing would go on in the wrong memory.
TEST_F(DisplayTest, FailedPresentKeepsTheChainAsItWas) {
  uint8_t* front = primary->pixels;
  uint8_t* back = backBuffer->pixels;
  backend.presentResult = DDERR_SURFACELOST;
  EXPECT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DDERR_SURFACELOST);
  EXPECT_EQ(primary->pixels, front);
  EXPECT_EQ(backBuffer->pixels, back);
}

TEST_F(DisplayTest, DisplayPaletteIsBlackUntilOneIsAttached) {
  for (int i = 0; i < 256; ++i) {
    const PALETTEENTRY& entry = DisplayPalette()[i];
    // The OR is 0 only when all three channels are.
    ASSERT_EQ(entry.peRed | entry.peGreen | entry.peBlue, 0) << i;
  }
  PALETTEENTRY entries[256] = {};
  entries[3] = PALETTEENTRY{10, 20, 30, 0};
  AttachPalette(entries);
  EXPECT_EQ(DisplayPalette()[3].peGreen, 20);
}

// Entries not set below are white, so index 0 is the lowest white one and wins for (250, 250,
// 250). For (0, 0, 1), black at 7 is one step away, while index 2 differs in both red and blue.
TEST_F(DisplayTest, NearestIndexTakesTheLowestOfEqualDistances) {
  PALETTEENTRY entries[256];
  for (PALETTEENTRY& entry : entries) entry = PALETTEENTRY{255, 255, 255, 0};
  entries[9] = PALETTEENTRY{100, 100, 100, 0};
  entries[4] = PALETTEENTRY{100, 100, 100, 0};
  entries[7] = PALETTEENTRY{0, 0, 0, 0};
  entries[2] = PALETTEENTRY{2, 0, 0, 0};
  AttachPalette(entries);
  EXPECT_EQ(NearestPaletteIndex(100, 100, 100), 4);  // two exact matches
  EXPECT_EQ(NearestPaletteIndex(1, 0, 0), 2);        // 7 and 2 are both one away
  EXPECT_EQ(NearestPaletteIndex(0, 0, 1), 7);
  EXPECT_EQ(NearestPaletteIndex(250, 250, 250), 0);
  // A new palette gives new answers for colours already converted.
  entries[1] = PALETTEENTRY{100, 100, 100, 0};
  AttachPalette(entries);
  // The answer was 4 before the change, so a remembered result must not outlive its palette.
  EXPECT_EQ(NearestPaletteIndex(100, 100, 100), 1);
}

TEST_F(DisplayTest, LockShowsTheSurfaceMemoryRowByRow) {
  IDirectDrawSurface4* surface = MakeSurface(110, 32);
  DDSURFACEDESC2 desc{};
  desc.dwSize = kSurfaceDescSize;
  ASSERT_EQ(surface->Lock(nullptr, &desc, 0, nullptr), DD_OK);
  EXPECT_EQ(desc.lpSurface, surface->pixels);
  // The pitch equals the width even though 110 is no multiple of 4. The helpers above that walk
  // the pixels without a pitch rely on this.
  EXPECT_EQ(desc.lPitch, 110);
  EXPECT_EQ(desc.dwWidth, 110u);
  EXPECT_EQ(desc.dwHeight, 32u);
  EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 8u);
  EXPECT_EQ(surface->Unlock(nullptr), DD_OK);
  // The first Unlock ended the only lock, so a second one is an error.
  EXPECT_EQ(surface->Unlock(nullptr), DDERR_NOTLOCKED);
}

TEST_F(DisplayTest, SurfacesOfAbsurdSizesAreRefused) {
  // Nothing, one more than 4096, and the largest DWORD, which would be -1 as a signed number.
  for (DWORD side : {0u, 4097u, 0xFFFFFFFFu}) {
    DDSURFACEDESC2 desc{};
    desc.dwSize = kSurfaceDescSize;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = side;
    desc.dwHeight = 1;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    // Starts as a pointer that isn't null, so the check below proves that a refused call clears
    // it.
    IDirectDrawSurface4* surface = reinterpret_cast<IDirectDrawSurface4*>(1);
    EXPECT_EQ(directDraw->CreateSurface(&desc, &surface, nullptr), DDERR_INVALIDPARAMS) << side;
    EXPECT_EQ(surface, nullptr);
  }
}

// Size and colour depth are tested apart: each request is wrong in just one of them.
TEST_F(DisplayTest, OnlyTheEditorsDisplayModeExists) {
  EXPECT_EQ(directDraw->SetDisplayMode(800, 600, 8, 0, 0), DDERR_UNSUPPORTEDMODE);
  EXPECT_EQ(directDraw->SetDisplayMode(640, 480, 16, 0, 0), DDERR_UNSUPPORTEDMODE);
}

TEST_F(DisplayTest, ReleasesAreLoggedAndCounted) {
  IDirectDrawSurface4* surface = MakeSurface(110, 32);
  // The test releases the surface itself, so it leaves the list, or TearDown would release it a
  // second time. The two pointers set to null below are for the same reason.
  surfaces.clear();
  IDirectDrawPalette* palette = nullptr;
  PALETTEENTRY entries[256] = {};
  ASSERT_EQ(directDraw->CreatePalette(DDPCAPS_8BIT, entries, &palette, nullptr), DD_OK);
  // DirectDraw4, primary, surface, palette; the first interface went after the query.
  EXPECT_EQ(LivePlatformObjects(), 4);
  primary->Release();
  primary = nullptr;
  surface->Release();
  palette->Release();
  directDraw->Release();
  directDraw = nullptr;
  // The first line comes from SetUp; the others follow the order of the calls above. Off-screen
  // surfaces are logged with their size, the primary by its role.
  EXPECT_STREQ(PlatformReleaseLog(),
               "Release DirectDraw\nRelease primary\nRelease surface 110x32\nRelease palette\nRelease DirectDraw4\n");
}

// Each start-up call of the display fails when the backend says so.
TEST(DisplayStartup, EachInjectedFailureFailsItsCall) {
  // The step is the name of the call the fake backend is to fail, with the result that call must
  // then return.
  struct Case {
    const char* step;
    HRESULT expected;
  };
  for (const Case& c : {Case{"DirectDrawCreate", DDERR_GENERIC}, Case{"QueryInterface", E_NOINTERFACE},
                        Case{"SetCooperativeLevel", DDERR_GENERIC}, Case{"SetDisplayMode", DDERR_GENERIC},
                        Case{"CreateSurface", DDERR_GENERIC}, Case{"GetAttachedSurface", DDERR_NOTFOUND},
                        Case{"CreatePalette", DDERR_GENERIC}}) {
    // A new backend for each case, so no failure carries over to the next.
    FakeBackend backend;
    backend.failingStep = c.step;
    UsePlatformBackend(&backend);
    HRESULT failure = DD_OK;
    IDirectDraw* first = nullptr;
    IDirectDraw4* directDraw = nullptr;
    IDirectDrawSurface4* primary = nullptr;
    IDirectDrawSurface4* back = nullptr;
    IDirectDrawPalette* palette = nullptr;
    DDSURFACEDESC2 desc{kSurfaceDescSize, DDSD_CAPS | DDSD_BACKBUFFERCOUNT, 0, 0, 0, 2, nullptr, {}, {}};
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, 0};
    PALETTEENTRY entries[256] = {};
    // From here on, failure keeps the first bad result and the steps after it are skipped, so no
    // call is made through a pointer that was never filled. If no step failed it would still be
    // DD_OK and the case would not pass.
    if ((failure = DirectDrawCreate(nullptr, &first, nullptr)) == DD_OK) {
      failure = first->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&directDraw));
      // Released whether or not the query succeeded, as it is a reference of its own.
      first->Release();
    }
    if (failure == DD_OK) failure = directDraw->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
    if (failure == DD_OK) failure = directDraw->SetDisplayMode(640, 480, 8, 0, 0);
    if (failure == DD_OK) failure = directDraw->CreateSurface(&desc, &primary, nullptr);
    if (failure == DD_OK) failure = primary->GetAttachedSurface(&caps, &back);
    if (failure == DD_OK) failure = directDraw->CreatePalette(DDPCAPS_8BIT, entries, &palette, nullptr);
    EXPECT_EQ(failure, c.expected) << c.step;
    // A start that broke off halfway has made only some of the objects. Releasing those must bring
    // the count to 0, so the failed call itself can't have left one behind.
    if (palette != nullptr) palette->Release();
    if (primary != nullptr) primary->Release();
    if (directDraw != nullptr) directDraw->Release();
    EXPECT_EQ(LivePlatformObjects(), 0) << c.step;
    // Must come before the end of the loop body, where the backend is destroyed.
    UsePlatformBackend(nullptr);
  }
}

// Runs with no backend installed and leaves out SetCooperativeLevel, the step that the surface
// creation depends on.
TEST(DisplayStartup, FlippingChainNeedsExclusiveUse) {
  IDirectDraw* first = nullptr;
  IDirectDraw4* directDraw = nullptr;
  ASSERT_EQ(DirectDrawCreate(nullptr, &first, nullptr), DD_OK);
  ASSERT_EQ(first->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&directDraw)), S_OK);
  GUID other = IID_IDirectDraw4;
  // One changed bit is enough to make it an unknown interface.
  other.Data1 ^= 1;
  void* none = nullptr;
  EXPECT_EQ(first->QueryInterface(other, &none), E_NOINTERFACE);
  first->Release();
  DDSURFACEDESC2 desc{kSurfaceDescSize, DDSD_CAPS | DDSD_BACKBUFFERCOUNT, 0, 0, 0, 2, nullptr, {}, {}};
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
  IDirectDrawSurface4* primary = nullptr;
  // Nothing was created, so the DirectDraw object is all that remains to be released.
  EXPECT_EQ(directDraw->CreateSurface(&desc, &primary, nullptr), DDERR_NOEXCLUSIVEMODE);
  directDraw->Release();
  EXPECT_EQ(LivePlatformObjects(), 0);
}

}  // namespace
