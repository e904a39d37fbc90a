// level-tool export-tmx and import-tmx: a level to a Tiled map and back.
// The level is read as the editor reads it, and an import replaces it as
// the editor's save does: the same checks of where it goes, the same
// backup rule and safe replace, refused while an editor has it open; with
// --length, length.txt gets the map's width through the editor's own
// writer. The maps themselves are encoded and decoded in
// level_tool/tiled_map.h.
#pragma once

#include <cstdio>

#include "level_tool/tool_options.h"

// Each returns the exit status: 0, or 2 when refused or failed (the
// reason on err, nothing written).
int RunExportTmx(const ToolOptions& options, std::FILE* out, std::FILE* err);
int RunImportTmx(const ToolOptions& options, std::FILE* out, std::FILE* err);
