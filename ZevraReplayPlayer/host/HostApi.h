#pragma once
// Export/import markers for the host's SDK library, which implements the
// wrapper classes declared in this folder.
#if defined(_WIN32)
#if defined(ORVIKMOD_SDK_BUILD)
#define ORVIKMOD_SDK_API __declspec(dllexport)
#else
#define ORVIKMOD_SDK_API __declspec(dllimport)
#endif
#define ORVIKMOD_PLUGIN_API __declspec(dllexport)
#else
#define ORVIKMOD_SDK_API __attribute__((visibility("default")))
#define ORVIKMOD_PLUGIN_API __attribute__((visibility("default")))
#endif
