// The editor's spine: start-up, the fatal-error report, the message loop,
// the frame step and the window procedure.
#pragma once

#include "platform/win32.h"

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, const char* commandLine, int showCommand);
int InitEditor(HINSTANCE instance, int showCommand);
HRESULT ReportFatalError(HWND window, HRESULT code, const char* format, ...) __attribute__((format(printf, 3, 4)));
void RunFrame();
LRESULT EditorWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
