#pragma once
#include <string>

#include "ObjectWrapper.h"

// A console variable of the host. Values live in the host as text.
class ORVIKMOD_SDK_API CVarWrapper : public ObjectWrapper {
public:
    using ObjectWrapper::ObjectWrapper;

    std::string getStringValue() const;
    int getIntValue() const;
    float getFloatValue() const;
    bool getBoolValue() const;

    void setValue(std::string value);
    void setValue(int value);
    void setValue(float value);
};
