// Where the editor's standard output and standard error go. On Linux they
// are the ones it was started with. On Windows the editor is a windowed
// program, started without a console: its notices then go to a log file,
// %LOCALAPPDATA%\Quillmoor\editor.log, and --help / --version print to the
// console of the command prompt that started it, or show in a message box
// when there is none.
#pragma once

// Points standard error at the log file when the editor was given none.
void SendNoticesToLogWhenDetached();

// Shows the answer to --help or --version where the user sees it; returns
// the exit status.
int ShowCommandLineAnswer(const char* text);
