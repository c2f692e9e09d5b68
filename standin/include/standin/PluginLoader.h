#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "SharedLibrary.h"
#include "StandinHost.h"

namespace standin {

// Loads a plugin library the way the host does: open it, read `exports`,
// create the plugin, hand it console and game, onLoad. Unload reverses it.
class LoadedPlugin {
public:
    // Null with *error set when the library cannot be loaded.
    static std::unique_ptr<LoadedPlugin> Load(StandinHost& host, const std::filesystem::path& path,
                                              std::string* error);
    ~LoadedPlugin();

    // onUnload, destroyFunc, drop the host's copy, close the library. The
    // library is unmapped then, as FreeLibrary does on Windows: nothing of
    // the plugin may outlive it. beforeRelease, when given, runs on the game
    // thread after destroyFunc, while the host's copy still keeps the object.
    void Unload(const std::function<void()>& beforeRelease = {});

    const OrvikMod::PluginInfo& Info() const { return *info_; }
    // The host's own copy of the plugin pointer.
    std::shared_ptr<OrvikMod::Plugin::OrvikModPlugin> Plugin() const { return plugin_; }
    // Drops the host's copy without unloading (for lifetime tests): the
    // plugin is drawn no more.
    void DropHostCopy();

private:
    LoadedPlugin(StandinHost& host, SharedLibrary library, const OrvikMod::PluginInfo* info);

    StandinHost& host_;
    SharedLibrary library_;
    const OrvikMod::PluginInfo* info_;
    std::shared_ptr<OrvikMod::Plugin::OrvikModPlugin> plugin_;
    bool loaded_ = false;
};

}  // namespace standin
