// Text between the kit and the system. Inside the kit all text is UTF-8, on
// every system; a POSIX system takes and gives names as bytes, which pass
// unchanged. Windows speaks UTF-16: its names, arguments, environment and
// console go through the wide calls (never the ANSI ones, whose code page
// can't hold most of the world's names), converted here at the border, and
// an old text file may come in the ANSI code page.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// The length of the character that starts at text[at] when it is one
// well-formed UTF-8 character (1 to 4 bytes), else 0.
size_t Utf8CharacterLength(std::string_view text, size_t at);
// Whether text is all well-formed UTF-8: no overlong forms, no surrogates,
// nothing past U+10FFFF.
bool IsUtf8(std::string_view text);
// The length of the longest start of text of at most limit bytes that does
// not end inside a character.
size_t Utf8PrefixLength(std::string_view text, size_t limit);

// UTF-16 (Windows' names) to UTF-8 and back. A Windows name may hold a lone
// surrogate, which is written in its three-byte form (as a surrogate would
// be if UTF-8 allowed it), so that every name comes back as it was. False
// when text is neither UTF-8 nor such a form.
std::string Utf8FromUtf16(std::u16string_view text);
bool Utf16FromUtf8(std::string_view text, std::u16string& wide);
// The same into the caller's buffer, for a crash handler, which allocates
// nothing: the units written, the ending zero not counted, or -1 when text
// is not UTF-8 or does not fit with its zero.
long Utf16FromUtf8Into(std::string_view text, char16_t* wide, size_t capacity);

// A name the user wrote in a file (length.txt): unchanged when it is UTF-8,
// and on POSIX systems, where names are bytes; on Windows otherwise read in
// the user's ANSI code page, the one Notepad's "ANSI" saves in.
std::string UserTextAsUtf8(const std::string& bytes);

// Makes argc and argv the program's arguments in UTF-8: on Windows read again
// from the wide command line (the C runtime's argv has the ANSI code page's
// letters only); elsewhere as given. Called first in main; the text lasts
// until the program ends.
void UseUtf8Arguments(int& argc, char**& argv);

// The value of the environment variable name, in UTF-8; empty when it is
// not set or set to nothing.
std::string EnvironmentValue(const char* name);

// fprintf and fputs for text the user reads: on a Windows console written as
// UTF-16 (WriteConsoleW), so that a name shows as typed whatever the
// console's code page; to a file, a pipe or any stream elsewhere the bytes
// as they are. They return what fprintf and fputs return.
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((format(printf, 2, 3)))
#endif
int PrintText(std::FILE* stream, const char* format, ...);
int PutText(const char* text, std::FILE* stream);
