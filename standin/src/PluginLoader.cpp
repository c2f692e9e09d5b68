#include "standin/PluginLoader.h"

#include <utility>

namespace standin {

std::unique_ptr<LoadedPlugin> LoadedPlugin::Load(StandinHost& host,
                                                 const std::filesystem::path& path,
                                                 std::string* error) {
    SharedLibrary library = SharedLibrary::Open(path, error);
    if (!library) return nullptr;
    auto* info = static_cast<const OrvikMod::PluginInfo*>(library.Find("exports"));
    if (!info) {
        *error = "plugin library has no \"exports\" record: " + path.string();
        return nullptr;
    }
    if (info->hostApiVersion != OrvikMod::kHostApiVersion) {
        *error = "plugin " + path.string() + " is built for host API " +
                 std::to_string(info->hostApiVersion) + ", this host speaks " +
                 std::to_string(OrvikMod::kHostApiVersion);
        return nullptr;
    }

    std::unique_ptr<LoadedPlugin> loaded(new LoadedPlugin(host, std::move(library), info));
    // createFunc hands out the address of the plugin's own shared pointer; the
    // plugin base sits at the start of the object, so the host reads it as a
    // pointer to its base and keeps a copy.
    auto* created =
        static_cast<std::shared_ptr<OrvikMod::Plugin::OrvikModPlugin>*>(info->createFunc());
    loaded->plugin_ = *created;

    auto& plugin = *loaded->plugin_;
    plugin.console = host.MakeConsole();
    plugin.game = host.MakeGame();
    host.AttachPlugin(dynamic_cast<OrvikMod::Plugin::PluginWindow*>(&plugin),
                      dynamic_cast<OrvikMod::Plugin::PluginSettingsWindow*>(&plugin));
    {
        StandinHost::GameThreadScope onGameThread;
        plugin.onLoad();
    }
    loaded->loaded_ = true;
    host.Event("plugin loaded: " + std::string(info->displayName) + " " + info->versionText);
    return loaded;
}

LoadedPlugin::LoadedPlugin(StandinHost& host, SharedLibrary library,
                           const OrvikMod::PluginInfo* info)
    : host_(host), library_(std::move(library)), info_(info) {}

LoadedPlugin::~LoadedPlugin() { Unload(); }

void LoadedPlugin::DropHostCopy() {
    host_.DetachPlugin();
    plugin_.reset();
}

void LoadedPlugin::Unload(const std::function<void()>& beforeRelease) {
    if (!library_) return;
    {
        StandinHost::GameThreadScope onGameThread;
        if (loaded_ && plugin_) plugin_->onUnload();
        loaded_ = false;
        host_.DetachPlugin();
        host_.ForgetPluginCallbacks();
        info_->destroyFunc();
        if (beforeRelease) beforeRelease();
        std::weak_ptr<OrvikMod::Plugin::OrvikModPlugin> watch = plugin_;
        plugin_.reset();
        if (!watch.expired()) {
            host_.Violation("plugin " + std::string(info_->displayName) +
                            " still alive when its library is closed: its code is unmapped");
        }
        // Until the object was gone its threads (the command server) could
        // still hand the host callbacks: those go too, before their code does.
        host_.ForgetPluginCallbacks();
    }
    host_.Event(std::string("plugin unloaded: ") + info_->displayName);
    library_.Close();
}

}  // namespace standin
