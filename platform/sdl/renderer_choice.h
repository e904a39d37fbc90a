// How the SDL2 backend puts its picture on the screen: through SDL's
// accelerated renderer, or by its own conversion straight into the window's
// pixels. A software OpenGL (a GL that the processor draws) costs far more
// than the direct way for the same picture, so it counts as no GPU.
#pragma once

enum class PicturePath {
  Surface,      // the backend's own scaled conversion into the window surface
  Accelerated,  // SDL's accelerated renderer (OpenGL, Direct3D, Metal)
};

// The path QUILLMOOR_RENDERER asks for: "software" or "accelerated". False
// for any other value.
bool ParseRendererRequest(const char* value, PicturePath* path);

// Whether a GL_RENDERER string names a GL that draws on the processor.
bool IsSoftwareGlRenderer(const char* glRenderer);

// The choice for this run, in two steps, begun before SDL's video starts:
// QUILLMOOR_RENDERER when set (an unknown value is reported on standard
// error and the machine chooses); otherwise the accelerated renderer only
// when it is real hardware. Where the driver is Direct3D or Metal that is
// known at once, and where it is GL but the system lists no GPU (no render
// node, /dev/dri/renderD*) the GL can only be software. Otherwise the GL
// driver is checked: on systems that can fork in a process of its own, so
// that its threads and memory never stay in the editor, which goes on
// starting meanwhile (QUILLMOOR_GL_CHECK=1 runs the check without a GPU
// listed, for the tests). Finish waits for the check, if one runs, and
// gives the path; Abandon ends a check nobody will wait for.
void BeginPicturePathChoice();
PicturePath FinishPicturePathChoice();
void AbandonPicturePathChoice();
// After Finish: the GL_RENDERER the check read ("" when it found no GL), or
// null when no check ran.
const char* CheckedGlRenderer();

// The index of the render driver to create for the accelerated path: the one
// SDL_RENDER_DRIVER names when it is accelerated, else SDL's first
// accelerated one; -1 when there is none.
int AcceleratedRenderDriver();
