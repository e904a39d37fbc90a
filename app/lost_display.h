// What the editor does when its display connection is lost: the normal save,
// at most once, one line on standard error, and an immediate exit, so no
// clean-up code talks to the dead display.
#pragma once

void WatchForLostDisplay();
