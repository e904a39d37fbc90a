// The bytes of "length.txt" when the level's width changes: the encoding
// alone, from the bytes read to the bytes to write; the caller reads and
// replaces the file. The editor's save and level-tool import-tmx both write
// length.txt through here, so a width written anywhere reads back the same.
#pragma once

#include <cstdint>
#include <string>

// settings with only the width's characters changed (its sign, its 0x or 0
// prefix and its digits, as the editor reads them) to width in decimal.
// Every other byte stays as it was: a byte-order mark, the white space on
// either side of the width, the name and everything after it. A file that
// holds no width yet (empty, only white space or a mark) gets it after its
// white space. Octal digits followed right away by an 8 or a 9 ("0778.lvl":
// 63, then the name "8.lvl") get a space after the new width, or the name's
// first digit would join it. False when the bytes after the white space are
// no number, which the editor refuses too.
bool EncodeSettingsWidth(const std::string& settings, int32_t width, std::string& encoded);

// A length.txt where there was none: "WIDTH NAME" and a line end.
std::string EncodeNewSettings(int32_t width, const std::string& levelName);
