// The names of the kit's files: levels made on another system come with
// names in any case, and messages must show names from files safely.
#pragma once

#include <cstdio>
#include <string>

// EqualIgnoringAsciiCase: names are found as it compares them.
#include "platform/ascii.h"

// Finds the file that name means. When name exists it is used as it is.
// Otherwise each part of the path that is missing is looked up among the
// entries of its folder whose names differ from it only in ASCII case
// (folders for the inner parts, anything but a folder for the last one):
// one such entry is used instead, and notices says so; none leaves
// the name as it is. Returns null with the name to use in resolved, or,
// when two or more entries match, a refusal naming them that ends with
// ending (for example "FAILED").
const char* ResolveFileName(const std::string& name, std::string& resolved, const char* ending,
                            std::FILE* notices = stderr);

// A name or text from a file as a message shows it: in double quotes, bytes
// below 0x20 and 0x7F as \xNN, at most limit characters (then "..."); a
// letter of several bytes in UTF-8 is one character, never cut.
std::string QuoteForMessage(const std::string& text, size_t limit = 32);
// The same without the quotes, for a name at the start of a message.
std::string ShowForMessage(const std::string& text, size_t limit = 32);

// What the kit's own file that path's last part names, in any case, is for
// ("the tile sheet" for "sub/ex.bmp"), or null when it names none: length.txt,
// EX.BMP, EDIT.BMP and abcd.89s are never taken for or replaced by a level.
const char* KitFileRole(const std::string& path);

// The length a message box shows; longer texts are cut.
constexpr size_t kMessageLimit = 127;
