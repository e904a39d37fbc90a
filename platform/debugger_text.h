// Texts meant for a debugger, which a user should not have to read before
// the message that says what is wrong.
#pragma once

// On Windows the system's debugger channel; elsewhere standard error, and
// only while QUILLMOOR_DEBUG is set to something other than empty.
void SendDebuggerText(const char* text);
