// Text from a command line or a file, made safe to show in a message.
#pragma once

#include <string>

// In double quotes, at most 40 characters (then "..."), bytes below 0x20
// and 0x7F written as \xNN.
std::string QuoteText(const std::string& text);
