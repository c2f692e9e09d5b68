// The host console: log lines, host events, variables and commands.
#include <cmath>
#include <iostream>
#include <sstream>

#include "standin/StandinHost.h"

namespace standin {

namespace {

// Words are split on whitespace, so runs of spaces collapse and a blank line gives no words.
std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Values are text; numeric variables with limits are clamped when set.
std::string ClampedValue(const CvarRegistration& reg, const std::string& value) {
    // Without limits, any text is kept as given, even text that is not a number.
    if (!reg.hasMin && !reg.hasMax) return value;
    char* end = nullptr;
    float number = std::strtof(value.c_str(), &end);
    // strtof reads a numeric prefix, so "5x" counts as 5. Text with no number, or NaN, is kept
    // unclamped; "abc" with a minimum of 0 stays "abc".
    if (end == value.c_str() || std::isnan(number)) return value;
    float clamped = number;
    if (reg.hasMin && clamped < reg.min) clamped = reg.min;
    if (reg.hasMax && clamped > reg.max) clamped = reg.max;
    // A number within limits keeps its own text, so "1.50" is not rewritten as "1.5". A clamped
    // number is reformatted: "15" with a maximum of 10 becomes "10".
    if (clamped == number) return value;
    std::ostringstream out;
    out << clamped;
    return out.str();
}

}  // namespace

// Thread rules of the console. `log` is the one call the host promises on any
// thread. Variables are read and written, and commands executed, on the game
// thread and in the drawing pass (where the player window also registers
// `zevra_menu` again); commands are registered on the game thread.
const Callers StandinHost::kLogCallers = Callers::AnyThread;
const Callers StandinHost::kCvarCallers = Callers::GameThreadOrDrawing;
const Callers StandinHost::kRegisterCvarCallers = Callers::GameThreadOrDrawing;
const Callers StandinHost::kRegisterNotifierCallers = Callers::GameThread;
const Callers StandinHost::kExecuteCommandCallers = Callers::GameThreadOrDrawing;

void StandinHost::Log(std::string line) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The echo happens under the lock, so lines from different threads print in the same order
        // as logLines_.
        if (options_.echo) std::cout << line << std::endl;
        logLines_.push_back(std::move(line));
    }
    // Notify runs after the lock scope has ended.
    Notify();
}

std::vector<std::string> StandinHost::LogLines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return logLines_;
}

void StandinHost::Event(std::string line) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (options_.echo) std::cout << "[host] " << line << std::endl;
        events_.push_back(std::move(line));
    }
    Notify();
}

std::vector<std::string> StandinHost::Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

void StandinHost::ExecuteCommand(const std::string& line) {
    std::vector<std::string> words = SplitWords(line);
    // A blank line does nothing and logs nothing.
    if (words.empty()) return;
    const std::string& name = words[0];

    if (name == "togglemenu") {
        // A bare "togglemenu" passes an empty key, which ToggleWindow compares with the window's
        // menu key.
        ToggleWindow(words.size() > 1 ? words[1] : "");
        return;
    }

    CVarManagerWrapper::NotifierCallback notifier;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = notifiers_.find(name);
        // The callback is copied under the lock and called outside it. The mutex is not recursive,
        // so this lets a notifier register or execute commands itself.
        if (it != notifiers_.end()) notifier = it->second;
    }
    if (notifier) {
        // On the game thread the notifier runs at once; from any other thread it is queued as a
        // task for the next TickGame.
        if (OnGameThread()) {
            notifier(words);
        } else {
            Execute([notifier, words](GameWrapper*) { notifier(words); });
        }
        return;
    }

    // Lookups go in order: togglemenu, then commands, then variables. A command therefore hides a
    // variable with the same name.
    if (Cvar* cvar = FindCvar(name)) {
        if (words.size() == 1) {
            // A lone variable name logs its value in quotes, for example volume = "5".
            Log(name + " = \"" + GetCvarValue(*cvar) + "\"");
        } else {
            // The value is the rest of the line from where the second word starts, so inner spaces
            // survive: "title hello  world" sets "hello  world". The search begins after the name,
            // so "aa a" finds the "a" at index 3.
            SetCvarValue(*cvar, line.substr(line.find(words[1], name.size())));
        }
        return;
    }
    Log("Unknown command: " + name);
}

void StandinHost::TypeConsoleLine(std::string line) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Typed lines always go through the task queue and run on the game thread at the next
        // tick, even when typed on the game thread.
        tasks_.push_back([this, line = std::move(line)](GameWrapper*) { ExecuteCommand(line); });
    }
    Notify();
}

void StandinHost::RecordPluginCommand(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    pluginCommands_.push_back(line);
}

std::vector<std::string> StandinHost::PluginCommands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pluginCommands_;
}

CvarRegistration StandinHost::RegisterCvar(const CvarRegistration& registration) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every registration is appended, repeats included. registrationOrder_ interleaves variables,
    // commands and hooks in call order.
    cvarRegistrations_.push_back(registration);
    registrationOrder_.push_back("variable " + registration.name);
    // operator[] creates an empty slot for a new name; an existing Cvar object is never replaced,
    // so earlier handles stay valid.
    auto& slot = cvars_[registration.name];
    if (!slot) {
        slot = std::make_unique<Cvar>();
        slot->owner = this;
        // The default value is clamped by the registration's own limits.
        slot->value = ClampedValue(registration, registration.defaultValue);
    }
    // A second registration keeps the value and takes the new limits.
    slot->registration = registration;
    // This returns the registration as given, not the variable's current value.
    return registration;
}

void StandinHost::RemoveCvar(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = cvars_.find(name);
    if (it == cvars_.end()) return;
    // Kept alive: a handle the plugin fetched earlier may still point at it.
    removedCvars_.push_back(std::move(it->second));
    // FindCvar misses from now on, but an old handle still reads and writes the kept object.
    cvars_.erase(it);
}

Cvar* StandinHost::FindCvar(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = cvars_.find(name);
    // The raw pointer stays valid while its unique_ptr lives, either in cvars_ or in
    // removedCvars_.
    return it == cvars_.end() ? nullptr : it->second.get();
}

std::string StandinHost::CvarValue(const std::string& name) {
    Cvar* cvar = FindCvar(name);
    // An unknown name and an empty value both give an empty string.
    return cvar ? GetCvarValue(*cvar) : std::string();
}

void StandinHost::SetCvarValue(Cvar& cvar, std::string value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The limits applied are those of the latest registration.
    cvar.value = ClampedValue(cvar.registration, value);
}

std::string StandinHost::GetCvarValue(const Cvar& cvar) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cvar.value;
}

std::vector<CvarRegistration> StandinHost::CvarRegistrations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cvarRegistrations_;
}

void StandinHost::RegisterNotifier(NotifierRegistration registration,
                                   CVarManagerWrapper::NotifierCallback cb) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Registering a name again replaces its callback, but both registrations stay in the list and
    // in registrationOrder_.
    notifiers_[registration.name] = std::move(cb);
    registrationOrder_.push_back("command " + registration.name);
    notifierRegistrations_.push_back(std::move(registration));
}

std::vector<NotifierRegistration> StandinHost::NotifierRegistrations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return notifierRegistrations_;
}

std::vector<std::string> StandinHost::RegistrationOrder() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return registrationOrder_;
}

}  // namespace standin
