#pragma once
#include "ObjectWrapper.h"
#include "UnrealStringWrapper.h"

// The replay currently open in the replay viewer.
class ORVIKMOD_SDK_API ReplayWrapper : public ObjectWrapper {
public:
    using ObjectWrapper::ObjectWrapper;

    int GetNumFrames() const;
    UnrealStringWrapper GetId() const;
};
