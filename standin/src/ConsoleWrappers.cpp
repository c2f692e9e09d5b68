// The host console as the plugin sees it.
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "host/CVarManagerWrapper.h"
#include "standin/StandinHost.h"

using standin::Cvar;
using standin::StandinHost;

namespace {

StandinHost& HostOf(const ObjectWrapper& wrapper) {
    // The manager handle's address is the StandinHost itself.
    return *reinterpret_cast<StandinHost*>(wrapper.memory_address);
}

Cvar& CvarOf(const CVarWrapper& wrapper) {
    // A variable handle's address is the Cvar held in the host's table. getCvar builds it from
    // FindCvar, so an unknown name gives a null handle.
    return *reinterpret_cast<Cvar*>(wrapper.memory_address);
}

}  // namespace

std::string CVarWrapper::getStringValue() const {
    if (IsNull()) return {};
    // The Cvar's owner pointer leads back to the host, so a variable handle works without the
    // manager.
    StandinHost& host = *CvarOf(*this).owner;
    host.CheckThread("CVarWrapper::getStringValue", StandinHost::kCvarCallers);
    return host.GetCvarValue(CvarOf(*this));
}

float CVarWrapper::getFloatValue() const {
    std::string text = getStringValue();
    // Only a leading number is parsed: "2.5px" gives 2.5, and text that starts with no number
    // gives 0.
    return std::strtof(text.c_str(), nullptr);
}

int CVarWrapper::getIntValue() const {
    // The float is clamped to int range before the cast, because casting NaN or an out-of-range
    // float to int is undefined. For example, "1e12" gives 2147483647 and "-3.9" gives -3.
    float value = getFloatValue();
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0f) return 2147483647;
    if (value <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(value);
}

// Truncation makes "0.4" read as 0, so it counts as false.
bool CVarWrapper::getBoolValue() const { return getIntValue() != 0; }

void CVarWrapper::setValue(std::string value) {
    if (IsNull()) return;
    StandinHost& host = *CvarOf(*this).owner;
    host.CheckThread("CVarWrapper::setValue", StandinHost::kCvarCallers);
    host.SetCvarValue(CvarOf(*this), std::move(value));
}

void CVarWrapper::setValue(int value) { setValue(std::to_string(value)); }

void CVarWrapper::setValue(float value) {
    std::ostringstream out;
    // Default stream formatting keeps six significant digits, so 0.1234567f is stored as
    // "0.123457".
    out << value;
    setValue(out.str());
}

void CVarManagerWrapper::log(std::string text) {
    HostOf(*this).CheckThread("log", StandinHost::kLogCallers);
    HostOf(*this).Log(std::move(text));
}

CVarWrapper CVarManagerWrapper::registerCvar(std::string name, std::string defaultValue,
                                             std::string description, bool searchable, bool hasMin,
                                             float min, bool hasMax, float max, bool saveToCfg) {
    StandinHost& host = HostOf(*this);
    host.CheckThread("registerCvar", StandinHost::kRegisterCvarCallers);
    // The name is copied here, not moved, because it is needed again for the lookup below.
    host.RegisterCvar({name, std::move(defaultValue), std::move(description), searchable, hasMin,
                       min, hasMax, max, saveToCfg});
    // On a repeat registration the handle points at the existing variable, which keeps its earlier
    // value.
    return getCvar(std::move(name));
}

CVarWrapper CVarManagerWrapper::getCvar(std::string name) {
    HostOf(*this).CheckThread("getCvar", StandinHost::kCvarCallers);
    return CVarWrapper(reinterpret_cast<std::uintptr_t>(HostOf(*this).FindCvar(name)));
}

void CVarManagerWrapper::registerNotifier(std::string name, NotifierCallback callback,
                                          std::string description, unsigned char permissions) {
    HostOf(*this).CheckThread("registerNotifier", StandinHost::kRegisterNotifierCallers);
    HostOf(*this).RegisterNotifier({std::move(name), std::move(description), permissions},
                                   std::move(callback));
}

void CVarManagerWrapper::executeCommand(std::string command, bool) {
    HostOf(*this).CheckThread("executeCommand", StandinHost::kExecuteCommandCallers);
    // The second argument is ignored. The command is recorded before it runs, so if a notifier it
    // triggers sends another command, that command is recorded after it.
    HostOf(*this).RecordPluginCommand(command);
    HostOf(*this).ExecuteCommand(command);
}
