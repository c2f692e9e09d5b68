#pragma once
// The few Windows window-management calls the plugin makes, with the same
// names, types and meanings, served by the stand-in host's window table
// (standin/WindowTable.h). This folder is on the plugin's include path only on
// systems other than Windows.
#include <cstdint>

#include "host/HostApi.h"

#define WINAPI
#define CALLBACK
#define TRUE 1
#define FALSE 0
#define SW_RESTORE 9

typedef int BOOL;
typedef std::uint32_t DWORD;
typedef std::intptr_t LPARAM;
typedef wchar_t* LPWSTR;
struct HWND__;
typedef HWND__* HWND;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);

extern "C" {
ORVIKMOD_SDK_API DWORD WINAPI GetCurrentProcessId();
// Calls the callback for every top-level window, in order, until it returns
// FALSE. FALSE when the enumeration failed.
ORVIKMOD_SDK_API BOOL WINAPI EnumWindows(WNDENUMPROC callback, LPARAM param);
// The owning thread's id; *processId (when given) gets the owning process.
ORVIKMOD_SDK_API DWORD WINAPI GetWindowThreadProcessId(HWND window, DWORD* processId);
ORVIKMOD_SDK_API int WINAPI GetWindowTextLengthW(HWND window);
// Copies at most maxCount - 1 characters and a terminator; the count copied.
ORVIKMOD_SDK_API int WINAPI GetWindowTextW(HWND window, LPWSTR text, int maxCount);
// The same, read without sending the window a message: never waits for the
// window's thread.
ORVIKMOD_SDK_API int WINAPI InternalGetWindowText(HWND window, LPWSTR text, int maxCount);
ORVIKMOD_SDK_API BOOL WINAPI SetForegroundWindow(HWND window);
ORVIKMOD_SDK_API BOOL WINAPI ShowWindow(HWND window, int command);
// Posts the show operation to the window's thread and returns at once.
ORVIKMOD_SDK_API BOOL WINAPI ShowWindowAsync(HWND window, int command);
}
