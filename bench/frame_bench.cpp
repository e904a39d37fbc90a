// The frame: RenderFrame against the same frame composed with SDL2's own
// blits, and against a memcpy of the bytes a frame writes; a frame with the
// overview against a plain one; the present's palette conversion against
// SDL's; the tile picker's full-sheet copy.
#include <SDL.h>

#include <cstring>
#include <vector>

#include "bench_support.h"
#include "device/graphics_device.h"
#include "edit/editor_state.h"
#include "edit/scene_rendering.h"
#include "level/level_settings.h"
#include "level/tile_map.h"
#include "platform/sdl/present_conversion.h"

namespace {

// Times the editor's drawing routines against SDL2 or plain copies of bytes, and checks before
// timing that both sides agree wherever they should give the same picture. PrepareSdlScene copies
// the editor's images once into a static SdlScene that several benchmarks share, so a setting
// changed on its surfaces has to be put back. FramesAgree leaves the finished frame in both the
// back buffer and the SDL screen, and the conversion benchmark goes on from there.
constexpr size_t kScreenBytes = static_cast<size_t>(kScreenWidth) * kScreenHeight;
// One fill of the screen, then 228 map tiles, the box and the cursor.
constexpr size_t kFrameTileBytes = size_t{230} * kTileSize * kTileSize;

// The editor's images and screen as SDL surfaces of palette indices sharing
// one palette, so that SDL copies indices unchanged.
struct SdlScene {
  SDL_Palette* palette = nullptr;
  SDL_Surface* screen = nullptr;
  SDL_Surface* sheet = nullptr;
  SDL_Surface* images = nullptr;
  SDL_Surface* argb = nullptr;
};

// Returns a new surface that the caller owns, or null when SDL cannot create it. The pixels are a
// snapshot, so later changes to the source image do not reach it.
SDL_Surface* MakeIndexedSurface(const IDirectDrawSurface4* from, SDL_Palette* palette) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, from->width, from->height, 8, SDL_PIXELFORMAT_INDEX8);
  if (surface == nullptr) return nullptr;
  SDL_SetSurfacePalette(surface, palette);
  // Copied row by row because SDL may pad its rows: the source rows lie width bytes apart, the
  // surface's rows pitch bytes apart.
  for (int y = 0; y < from->height; ++y) {
    std::memcpy(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch,
                from->pixels + static_cast<size_t>(y) * from->width, static_cast<size_t>(from->width));
  }
  if (from->hasColorKey) {
    SDL_SetColorKey(surface, SDL_TRUE, from->colorKey);
    SDL_SetSurfaceRLE(surface, 1);
  }
  return surface;
}

// Builds the scene on the first call and returns the same one afterwards. A failed first attempt
// is remembered too and not tried again: argb, created last, stays null and marks the scene as
// unusable.
SdlScene* PrepareSdlScene() {
  static SdlScene scene;
  static bool tried = false;
  if (tried) return scene.argb != nullptr ? &scene : nullptr;
  tried = true;
  if (!PrepareEditorDevices()) return nullptr;
  scene.palette = SDL_AllocPalette(256);
  if (scene.palette == nullptr) return nullptr;
  SDL_Color colours[256];
  const PALETTEENTRY* entries = DisplayPalette();
  // Alpha is 255 because the ARGB comparison covers all four bytes of a pixel, and SDL takes the
  // alpha from these entries.
  for (int i = 0; i < 256; ++i) colours[i] = SDL_Color{entries[i].peRed, entries[i].peGreen, entries[i].peBlue, 255};
  SDL_SetPaletteColors(scene.palette, colours, 0, 256);
  scene.screen = MakeIndexedSurface(graphicsDevice.backBuffer, scene.palette);
  scene.sheet = MakeIndexedSurface(graphicsDevice.tileSheets[0], scene.palette);
  scene.images = MakeIndexedSurface(graphicsDevice.editorImages, scene.palette);
  scene.argb = SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 32, SDL_PIXELFORMAT_ARGB8888);
  if (scene.screen == nullptr || scene.sheet == nullptr || scene.images == nullptr || scene.argb == nullptr) {
    // Cleared even when another surface was the one that failed, so that later calls also return
    // null.
    scene.argb = nullptr;
    return nullptr;
  }
  return &scene;
}

// Tiles are numbered along the rows of the sheet: tile kTileSheetColumns + 2 is in column 2 of row
// 1. SDL clips the target, so a tile that hangs over the screen's edge is drawn in part.
void BlitTile(SDL_Surface* from, int32_t tile, int32_t x, int32_t y, SDL_Surface* to) {
  SDL_Rect source = {kTileSize * (tile % kTileSheetColumns), kTileSize * (tile / kTileSheetColumns), kTileSize,
                     kTileSize};
  SDL_Rect target = {x, y, kTileSize, kTileSize};
  SDL_BlitSurface(from, &source, to, &target);
}

// RenderFrame's frame, drawn by SDL: the fill, the view, the box, the cursor.
void ComposeSdlFrame(const SdlScene& scene) {
  // On an indexed surface the fill value is the palette index itself. The fill comes first because
  // pixels of the key colour are skipped and would otherwise show the previous frame.
  SDL_FillRect(scene.screen, nullptr, kBackgroundIndex);
  for (int32_t c = 0; c < kViewColumns; ++c) {
    for (int32_t r = 0; r < kViewRows; ++r) {
      uint8_t cell = tileMap.GetCell(editorState.scrollColumn + c, editorState.scrollRow + r);
      BlitTile(scene.sheet, cell, kTileSize * c, kTileSize * r, scene.screen);
    }
  }
  BlitTile(scene.sheet, editorState.selectedTiles[0], kBoxX, 0, scene.screen);
  BlitTile(scene.images, kCursorTile, editorState.cursorX, editorState.cursorY, scene.screen);
}

// Compares just the visible kScreenWidth bytes of each row, since the padding after them is not
// part of the picture. The pixels argument has no padding.
bool SameIndexedPicture(const SDL_Surface* surface, const uint8_t* pixels) {
  for (int y = 0; y < kScreenHeight; ++y) {
    if (std::memcmp(static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch,
                    pixels + static_cast<size_t>(y) * kScreenWidth, kScreenWidth) != 0) {
      return false;
    }
  }
  return true;
}

// Both sides draw the scene once; false when they differ.
bool FramesAgree(const SdlScene& scene) {
  // Comes first because both renderers take the scroll position, the selected tile and the cursor
  // from editorState.
  PrepareEditorScene();
  RenderFrame();
  ComposeSdlFrame(scene);
  return SameIndexedPicture(scene.screen, graphicsDevice.backBuffer->pixels);
}

void BM_RenderFrameVsSdlFrame(benchmark::State& state) {
  SdlScene* scene = PrepareSdlScene();
  if (scene == nullptr) return FailCheck(state, "the demo art could not be set up");
  // Besides checking, this draws one SDL frame before the timing, so SDL's run-length encoding of
  // the images, done at the first blit, is not timed.
  if (!FramesAgree(*scene)) return FailCheck(state, "RenderFrame and the SDL2 frame differ");
  RunPair(state, "RenderFrame / SDL2 frame (RLE)", 1.0, RenderFrame, [scene] { ComposeSdlFrame(*scene); });
}

// The same without SDL's run-length encoding, which must walk the encoded
// sheet down to each tile's rows: shown for comparison only.
void BM_RenderFrameVsSdlFramePlainKey(benchmark::State& state) {
  SdlScene* scene = PrepareSdlScene();
  if (scene == nullptr) return FailCheck(state, "the demo art could not be set up");
  SDL_SetSurfaceRLE(scene->sheet, 0);
  SDL_SetSurfaceRLE(scene->images, 0);
  bool agree = FramesAgree(*scene);
  if (agree) {
    RunPair(state, "RenderFrame / SDL2 frame (no RLE)", 0, RenderFrame, [scene] { ComposeSdlFrame(*scene); });
  }
  // Restored whether or not the frames agreed, and before the failure is reported, because the
  // other benchmarks use the same surfaces.
  SDL_SetSurfaceRLE(scene->sheet, 1);
  SDL_SetSurfaceRLE(scene->images, 1);
  if (!agree) FailCheck(state, "RenderFrame and the SDL2 frame without RLE differ");
}

void BM_RenderFrameVsMemcpy(benchmark::State& state) {
  SdlScene* scene = PrepareSdlScene();
  if (scene == nullptr) return FailCheck(state, "the demo art could not be set up");
  PrepareEditorScene();
  // The frame draws many pixels more than once, so the copy is larger than the screen: with
  // 32-pixel tiles, 307,200 + 235,520 = 542,720 bytes.
  std::vector<uint8_t> from(kScreenBytes + kFrameTileBytes, 7);
  std::vector<uint8_t> to(from.size());
  RunPair(state, "RenderFrame / memcpy of the bytes it writes", 3.0, RenderFrame,
          [&] { std::memcpy(to.data(), from.data(), from.size()); });
}

// A frame with the overview shown, against the same frame without it: of a
// level of 640 columns, a pixel column each, of 3000, squeezed into runs of
// 4 or 5 columns whose uneven lengths once cost the most, and of the widest
// level, squeezed into runs of 8 or 9. The 19 columns in view hold tiles
// and the rest of the level is empty, so that each squeezed pixel column
// looks through all the columns it stands for. The two frames must differ in the overview's rows and the
// frame around them alone.
void BM_OverviewFrameVsPlainFrame(benchmark::State& state) {
  if (!PrepareEditorDevices()) return FailCheck(state, "the demo art could not be set up");
  const int32_t width = static_cast<int32_t>(state.range(0));
  tileMap.Allocate(width);
  for (int32_t column = 0; column < kViewColumns; ++column) {
    for (int32_t row = 0; row < kLevelRows; ++row) tileMap.SetCell(column, row, (column * 37 + row * 11) % 256);
  }
  editorState = EditorState{};
  editorState.selectedTiles[0] = 1;
  auto overview = [] {
    editorState.overviewShown = true;
    RenderFrame();
  };
  auto plain = [] {
    editorState.overviewShown = false;
    RenderFrame();
  };
  overview();
  const std::vector<uint8_t> shown(graphicsDevice.backBuffer->pixels, graphicsDevice.backBuffer->pixels + kScreenBytes);
  plain();
  const uint8_t* without = graphicsDevice.backBuffer->pixels;
  constexpr size_t kOverviewFirst = size_t{kViewHeight} * kScreenWidth, kOverviewEnd = size_t{424} * kScreenWidth;
  if (std::memcmp(shown.data(), without, kOverviewFirst) != 0 ||
      std::memcmp(shown.data() + kOverviewEnd, without + kOverviewEnd, kScreenBytes - kOverviewEnd) != 0 ||
      std::memcmp(shown.data() + kOverviewFirst, without + kOverviewFirst, kOverviewEnd - kOverviewFirst) == 0) {
    return FailCheck(state, "the frame with the overview differs elsewhere than in the overview's rows");
  }
  const char* label = width == kMaxLevelWidth ? "frame with the overview (5453 columns) / plain frame"
                      : width == 3000         ? "frame with the overview (3000 columns) / plain frame"
                                              : "frame with the overview (640 columns) / plain frame";
  RunPair(state, label, 2.0, overview, plain);
  editorState = EditorState{};
}

// The present's conversion and SDL's, both of the editor's frame.
bool ConversionsAgree(const SdlScene& scene, std::vector<uint32_t>* ours) {
  if (!FramesAgree(scene)) return false;
  ConvertScreenToArgb(graphicsDevice.backBuffer->pixels, DisplayPalette(), ours->data(), kScreenWidth * 4);
  SDL_Rect whole = {0, 0, kScreenWidth, kScreenHeight};
  SDL_Rect target = whole;
  // SDL_LowerBlit skips the clipping that SDL_BlitSurface does, so the rectangles must already lie
  // inside both surfaces; here they cover the whole screen.
  if (SDL_LowerBlit(scene.screen, &whole, scene.argb, &target) != 0) return false;
  for (int y = 0; y < kScreenHeight; ++y) {
    if (std::memcmp(static_cast<const uint8_t*>(scene.argb->pixels) + y * scene.argb->pitch,
                    ours->data() + static_cast<size_t>(y) * kScreenWidth, kScreenWidth * 4) != 0) {
      return false;
    }
  }
  return true;
}

void BM_ConversionVsSdlLowerBlit(benchmark::State& state) {
  SdlScene* scene = PrepareSdlScene();
  if (scene == nullptr) return FailCheck(state, "the demo art could not be set up");
  // The indexed screen has one byte per pixel, so kScreenBytes is also the number of ARGB pixels.
  std::vector<uint32_t> converted(kScreenBytes);
  if (!ConversionsAgree(*scene, &converted)) return FailCheck(state, "the present's conversion and SDL's differ");
  // Still holds the frame drawn by the check above, and neither timed side writes to it.
  const uint8_t* frame = graphicsDevice.backBuffer->pixels;
  RunPair(
      state, "present conversion / SDL_LowerBlit", 1.0,
      [&] { ConvertScreenToArgb(frame, DisplayPalette(), converted.data(), kScreenWidth * 4); },
      [scene] {
        SDL_Rect whole = {0, 0, kScreenWidth, kScreenHeight};
        SDL_Rect target = whole;
        SDL_LowerBlit(scene->screen, &whole, scene->argb, &target);
      });
}

// The key is ignored so that every pixel is written; with it, pixels of the key colour would keep
// what the back buffer held before.
void CopyWholeSheet() {
  RECT whole = {0, 0, kScreenWidth, kScreenHeight};
  graphicsDevice.backBuffer->BltFast(0, 0, graphicsDevice.tileSheets[0], &whole, DDBLTFAST_NOCOLORKEY | DDBLTFAST_WAIT);
}

void BM_PickerSheetCopyVsMemcpy(benchmark::State& state) {
  if (!PrepareEditorDevices()) return FailCheck(state, "the demo art could not be set up");
  // Cleared so that a sheet left by an earlier copy cannot make the comparison pass.
  std::memset(graphicsDevice.backBuffer->pixels, 0, kScreenBytes);
  CopyWholeSheet();
  if (std::memcmp(graphicsDevice.backBuffer->pixels, graphicsDevice.tileSheets[0]->pixels, kScreenBytes) != 0) {
    return FailCheck(state, "the sheet copy differs from the sheet");
  }
  std::vector<uint8_t> from(kScreenBytes, 7);
  std::vector<uint8_t> to(kScreenBytes);
  RunPair(state, "picker sheet copy / memcpy of 640 x 480", 0, CopyWholeSheet,
          [&] { std::memcpy(to.data(), from.data(), kScreenBytes); });
}

}  // namespace

BENCHMARK(BM_RenderFrameVsSdlFrame);
BENCHMARK(BM_RenderFrameVsSdlFramePlainKey);
BENCHMARK(BM_RenderFrameVsMemcpy);
BENCHMARK(BM_OverviewFrameVsPlainFrame)->Arg(640)->Arg(3000)->Arg(kMaxLevelWidth);
BENCHMARK(BM_ConversionVsSdlLowerBlit);
BENCHMARK(BM_PickerSheetCopyVsMemcpy);
