#pragma once
// Stand-in for the Windows shell header, off Windows: ShellExecuteA asks the
// stand-in host to "open" an address, which it records and logs. Only the
// plugin's include path has this folder, and only where <shellapi.h> is not
// the system's.
#if __has_include(<windows.h>)
#include <windows.h>
#endif

#ifndef ZEVRA_STANDIN_SHELL_TYPES
#define ZEVRA_STANDIN_SHELL_TYPES
typedef struct HWND__* ZevraShellWindow;
typedef struct HINSTANCE__* ZevraShellInstance;
#endif

#ifndef SW_SHOW
#define SW_SHOW 5
#endif

extern "C" __attribute__((visibility("default"))) ZevraShellInstance ShellExecuteA(
    ZevraShellWindow owner, const char* operation, const char* file, const char* parameters,
    const char* directory, int showCommand);
