// The Windows shell's ShellExecuteA, as the stand-in host offers it: the
// address is recorded and logged, nothing is opened.
#include <shellapi.h>

#include "standin/StandinHost.h"

extern "C" HINSTANCE WINAPI ShellExecuteA(HWND, const char*, const char* file, const char*,
                                          const char*, int) {
    standin::StandinHost* host = standin::CurrentHost();
    if (!host || !file) return nullptr;
    host->ShellOpen(file);
    // Above 32 means success to the caller.
    return reinterpret_cast<HINSTANCE>(std::uintptr_t{42});
}
