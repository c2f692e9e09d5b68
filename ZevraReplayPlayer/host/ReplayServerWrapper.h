#pragma once
#include "ObjectWrapper.h"
#include "ReplayWrapper.h"

// The replay viewer's game event: playhead and the open replay.
class ORVIKMOD_SDK_API ReplayServerWrapper : public ObjectWrapper {
public:
    using ObjectWrapper::ObjectWrapper;

    int GetCurrentReplayFrame() const;
    // Moves the playhead; playback goes on from there.
    void SkipToFrame(int frame);
    ReplayWrapper GetReplay() const;
};
