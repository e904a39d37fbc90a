#include <cstdio>

#include "converter/converter.h"

// Command-line arguments are ignored: the dialogue asks for everything.
int main() { return RunConverter(stdin, stdout, stderr); }
