// The console of the console programs (the converter and the level tool):
// the answers typed at it, and its window when the program was started by a
// double-click, which closes the moment the program ends, before anyone can
// read the result or the refusal. What they write there goes through
// PrintText and PutText (platform/system_text.h).
#pragma once

#include <cstdio>
#include <string>

// When the program is the only one attached to its console and standard
// input is that console, says "Press Enter to close this window." and waits
// for Enter (or the end of the input). Started from a command prompt, with
// input from a file or a pipe, and on systems other than Windows, it does
// nothing.
void KeepOwnConsoleOpen();

// Reads the next line of answers from in into line, in UTF-8, with its line
// end (a line feed, or a carriage return, which a terminal in raw mode
// sends alone); false at the end of the input, with nothing read. From a Windows
// console the line comes as typed, any letter whatever the console's code
// page (ReadConsoleW), and a line that starts with Ctrl+Z ends the input, as
// elsewhere on Windows; from a pipe or a file as UTF-8, or, where a line is
// not UTF-8, in the ANSI code page (UserTextAsUtf8); on POSIX systems as the
// bytes come. A line longer than kAnswerPartLimit bytes comes in parts, so
// an endless one costs no memory.
constexpr size_t kAnswerPartLimit = 4096;
bool ReadAnswerLine(std::FILE* in, std::string& line);

// ReadAnswerLine's part for a Windows console: true with the line (or with
// ended set) when in is one; false, having read nothing, for anything else
// and on other systems.
bool ReadConsoleAnswer(std::FILE* in, std::string& line, bool& ended);
// Whether standard input is a terminal or a console window, where a person
// types the answers (and can type a wrong one again), not a file or a pipe.
bool InputIsConsole();
