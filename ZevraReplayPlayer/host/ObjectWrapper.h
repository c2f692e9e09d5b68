#pragma once
#include <cstdint>

#include "HostApi.h"

// Every game-side handle is an address inside the host; 0 means "absent".
// Handles are cheap to copy and must be fetched afresh at every use.
class ORVIKMOD_SDK_API ObjectWrapper {
public:
    explicit ObjectWrapper(std::uintptr_t mem = 0) : memory_address(mem) {}
    bool IsNull() const { return memory_address == 0; }
    explicit operator bool() const { return !IsNull(); }

    std::uintptr_t memory_address;
};
