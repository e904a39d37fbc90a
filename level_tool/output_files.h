// What the level tool may replace when it writes a file that is no level (a
// picture, a map), wherever -o leads: a mistyped -o must not cost a level
// or a tile sheet, and a FIFO or a device is never even opened, as that
// could wait for good or act on the device.
#pragma once

#include <cstddef>
#include <string>

// Whether the first bytes of a file (as many as there are, up to 16) are
// those of the kind of file a command writes.
using OutputKindTest = bool (*)(const unsigned char* head, size_t size);

// name as given, target at the end of its symbolic links. True when there
// is nothing there, an empty file, or a writable file of the command's own
// kind (isOwnKind; kindWords says it: "a PNG picture"); else false with the
// message in error.
bool MayReplaceOutput(const std::string& name, const std::string& target, OutputKindTest isOwnKind,
                      const char* kindWords, std::string& error);

// Writes bytes to name as the level's save writes: at the end of name's
// symbolic links (a link stays a link), through a temporary file beside it,
// flushed to disk and renamed over it, with the permissions of the file it
// replaces; only where MayReplaceOutput allows. "" or the message.
std::string WriteOutputFile(const std::string& name, const std::string& bytes, OutputKindTest isOwnKind,
                            const char* kindWords);
