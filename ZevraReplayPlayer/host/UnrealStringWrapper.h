#pragma once
#include <string>

#include "HostApi.h"

// A text owned by the game, read out as an 8-bit string.
class ORVIKMOD_SDK_API UnrealStringWrapper {
public:
    explicit UnrealStringWrapper(std::string text = {});
    std::string ToString() const;
    bool IsNull() const;

private:
    std::string text_;
};
