// Close requests from outside the window: a signal asking the editor to end
// (the terminal hung up, the session is logging out, a kill). Posting is
// async-signal-safe. The message queue turns a request into WM_CLOSE, and the
// tile picker ends its modal loop when it sees one, so the level is saved the
// normal way.
#pragma once

void PostOutsideCloseRequest();
// Stays true once posted: the close is on its way.
bool OutsideCloseRequested();
