#pragma once
#include <string>

#include "ObjectWrapper.h"

class ORVIKMOD_SDK_API CameraWrapper : public ObjectWrapper {
public:
    using ObjectWrapper::ObjectWrapper;

    void SetCameraState(std::string state);
    // Names an actor such as "Player_Name"; true when the camera follows it.
    bool SetFocusActor(std::string actorName);
};
