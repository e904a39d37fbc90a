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

// The choice for this run: QUILLMOOR_RENDERER when set (an unknown value is
// reported on standard error and the machine chooses); otherwise the
// accelerated renderer only when it is real hardware. Must run before SDL's
// video starts: a probe of the OpenGL driver runs in a process of its own on
// systems that can fork, so that the GL driver's threads and memory never
// stay in the editor.
PicturePath ChoosePicturePath();

// The index of the render driver to create for the accelerated path: the one
// SDL_RENDER_DRIVER names when it is accelerated, else SDL's first
// accelerated one; -1 when there is none.
int AcceleratedRenderDriver();
