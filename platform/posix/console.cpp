/*
 * Does nothing: POSIX has no console window to hold open.
 */
#include "platform/console.h"

void KeepOwnConsoleOpen() {}
