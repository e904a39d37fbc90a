// The send command: a checked "abcd.89s" sent to the calculator. The link
// libraries are GPL and bring glib and libusb along, so the sending is a
// program of its own (level_tool/send/, installed as quillmoor-send), the
// only one that links them; this command checks the file as unpack does
// and hands over to it.
#pragma once

#include <cstdio>

#include "level_tool/tool_options.h"

// The program's name beside the level tool, installed and as built.
constexpr char kSendProgramName[] = "quillmoor-send";
constexpr char kSendProgramBuiltName[] = "send";

// Returns only on failure, with exit status 2 and the reason on err; or on
// a system without the link libraries, where it says which link software
// to use instead.
int RunSend(const ToolOptions& options, std::FILE* out, std::FILE* err);
