#pragma once
#include <functional>
#include <string>
#include <vector>

#include "CVarWrapper.h"

// The host console: log lines, console variables and console commands.
class ORVIKMOD_SDK_API CVarManagerWrapper : public ObjectWrapper {
public:
    using ObjectWrapper::ObjectWrapper;
    using NotifierCallback = std::function<void(std::vector<std::string>)>;

    // One console line per call; may be called from any thread.
    void log(std::string text);

    CVarWrapper registerCvar(std::string name, std::string defaultValue, std::string description,
                             bool searchable, bool hasMin, float min, bool hasMax, float max,
                             bool saveToCfg);
    // Tests false when no variable of that name exists.
    CVarWrapper getCvar(std::string name);

    // The callback runs on the game thread when the command is executed; it
    // receives the typed words, the command name first.
    void registerNotifier(std::string name, NotifierCallback callback, std::string description,
                          unsigned char permissions);

    void executeCommand(std::string command, bool log = true);
};
