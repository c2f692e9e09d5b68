#pragma once
// The Windows shell's one call the plugin makes, off Windows: ShellExecuteA
// asks the stand-in host to "open" an address, which it records and logs.
#include "windows.h"

#define SW_SHOW 5

extern "C" ORVIKMOD_SDK_API HINSTANCE WINAPI ShellExecuteA(HWND owner, const char* operation,
                                                           const char* file, const char* parameters,
                                                           const char* directory, int showCommand);
