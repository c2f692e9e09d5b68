#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "CVarManagerWrapper.h"
#include "GameWrapper.h"
#include "HostApi.h"

namespace OrvikMod {

// The record the host reads from a plugin library before it creates the
// plugin. The host reads it straight from memory, so the layout is fixed.
struct PluginInfo {
    std::int32_t hostApiVersion;
    const char* sourceFile;
    const char* pluginClass;
    const char* displayName;
    const char* versionText;
    std::int32_t typeFlags;
    // Returns the address of the plugin's std::shared_ptr, read by the host
    // as std::shared_ptr<Plugin::OrvikModPlugin>.
    void* (*createFunc)();
    void (*destroyFunc)();
};

constexpr std::int32_t kHostApiVersion = 95;

namespace Plugin {

// The host's plugin base. The host fills console and game after creation and
// before onLoad. No virtual destructor: the host never deletes through it.
class ORVIKMOD_PLUGIN_API OrvikModPlugin {
public:
    OrvikModPlugin();
    OrvikModPlugin(const OrvikModPlugin&);
    OrvikModPlugin(OrvikModPlugin&&) noexcept;
    ~OrvikModPlugin();
    OrvikModPlugin& operator=(const OrvikModPlugin&);
    OrvikModPlugin& operator=(OrvikModPlugin&&) noexcept;

    virtual void onLoad();
    virtual void onUnload();

    std::shared_ptr<CVarManagerWrapper> console;
    std::shared_ptr<GameWrapper> game;
};

// The panel the host shows among its plugin settings.
class PluginSettingsWindow {
public:
    virtual ~PluginSettingsWindow() = default;
    virtual void DrawSettingsPanel() = 0;
    virtual std::string SettingsPanelName() = 0;
    // The host's Dear ImGui context, handed over before any drawing.
    virtual void AttachUiContext(std::uintptr_t context) = 0;
};

// An in-game window shown and hidden with "togglemenu <MenuKey()>".
class PluginWindow {
public:
    virtual void Render() = 0;
    virtual std::string MenuKey() = 0;
    virtual std::string WindowCaption() = 0;
    virtual void AttachUiContext(std::uintptr_t context) = 0;
    virtual bool CapturesInput() = 0;
    virtual bool DrawsAsOverlay() = 0;
    virtual void WindowShown() = 0;
    virtual void WindowHidden() = 0;

protected:
    ~PluginWindow() = default;
};

}  // namespace Plugin
}  // namespace OrvikMod
