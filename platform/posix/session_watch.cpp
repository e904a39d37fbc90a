/*
 * Does nothing: no session end is watched for through this call.
 */
#include "platform/sdl/session_watch.h"

void WatchSessionEnd(SDL_Window*) {}
