// The drawing pass: the player window, the settings panel, canvas drawables
//  and the shell.
#include "standin/StandinHost.h"

namespace standin {

// Thread rule of the drawing services: drawables may be registered and
// removed from any thread (a download adds its progress bar on the command
// server thread and removes it on the HTTP thread).
const Callers StandinHost::kDrawableCallers = Callers::AnyThread;

void StandinHost::AttachPlugin(OrvikMod::Plugin::PluginWindow* window,
                               OrvikMod::Plugin::PluginSettingsWindow* settings) {
    std::lock_guard<std::mutex> drawing(drawMutex_);
    std::lock_guard<std::mutex> lock(mutex_);
    window_ = window;
    settings_ = settings;
    attachedContext_ = 0;
}

void StandinHost::DetachPlugin() {
    std::lock_guard<std::mutex> drawing(drawMutex_);
    std::lock_guard<std::mutex> lock(mutex_);
    window_ = nullptr;
    settings_ = nullptr;
    windowShown_ = false;
}

bool StandinHost::IsWindowShown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return windowShown_;
}

void StandinHost::SetSettingsOpen(bool open) {
    std::lock_guard<std::mutex> lock(mutex_);
    settingsOpen_ = open;
}

bool StandinHost::IsSettingsOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settingsOpen_;
}

void StandinHost::ToggleWindow(const std::string& key) {
    OrvikMod::Plugin::PluginWindow* window;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        window = window_;
    }
    if (!window || window->MenuKey() != key) {
        Log("togglemenu: no window named \"" + key + "\"");
        return;
    }
    // One toggle at a time: the drawing pass and the game thread both toggle.
    std::lock_guard<std::mutex> toggling(toggleMutex_);
    bool shown;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shown = !windowShown_;
    }
    // The plugin learns of a change while no drawing pass can see the window
    // in a state it does not know yet: told before the window is drawn, and
    // told after it is no longer drawn.
    if (shown) window->WindowShown();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        windowShown_ = shown;
    }
    if (!shown) window->WindowHidden();
    Event(std::string(shown ? "window shown: " : "window hidden: ") + key);
}

void StandinHost::DrawFrame() {
    std::lock_guard<std::mutex> drawing(drawMutex_);
    DrawingPassScope inDrawingPass;
    OrvikMod::Plugin::PluginWindow* window;
    OrvikMod::Plugin::PluginSettingsWindow* settings;
    std::vector<GameWrapper::Drawable> drawables;
    CanvasRecording canvas;
    bool attach;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        window = windowShown_ ? window_ : nullptr;
        settings = settingsOpen_ ? settings_ : nullptr;
        drawables = drawables_;
        canvas.size = canvasSize_;
        attach = (window_ || settings_) && attachedContext_ != ui_->Handle();
        if (attach) attachedContext_ = ui_->Handle();
    }
    // The context is the plugin's to use before anything is drawn.
    if (attach) {
        if (window_) {
            window_->AttachUiContext(ui_->Handle());
        } else {
            settings_->AttachUiContext(ui_->Handle());
        }
    }
    try {
        ui_->BeginFrame();
        if (window) window->Render();
        if (settings) {
            ui_->BeginHostWindow("Plugin settings: " + settings->SettingsPanelName() +
                                 "###settings");
            settings->DrawSettingsPanel();
            ui_->EndHostWindow();
        }
        for (auto& drawable : drawables) {
            drawable(CanvasWrapper(reinterpret_cast<std::uintptr_t>(&canvas)));
        }
        ui_->EndFrame();
    } catch (const UiAssertionFailed& failure) {
        ui_->Reset();
        Event(failure.what());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    lastCanvas_ = std::move(canvas);
}

void StandinHost::SetCanvasSize(Vector2 size) {
    std::lock_guard<std::mutex> lock(mutex_);
    canvasSize_ = size;
}

CanvasRecording StandinHost::LastCanvas() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastCanvas_;
}

void StandinHost::RegisterDrawable(GameWrapper::Drawable drawable) {
    std::lock_guard<std::mutex> lock(mutex_);
    drawables_.push_back(std::move(drawable));
}

void StandinHost::UnregisterDrawables() {
    std::lock_guard<std::mutex> lock(mutex_);
    drawables_.clear();
}

std::size_t StandinHost::DrawableCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return drawables_.size();
}

void StandinHost::ShellOpen(std::string address) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shellOpens_.push_back(address);
    }
    Event("shell open: " + address);
}

std::vector<std::string> StandinHost::ShellOpens() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shellOpens_;
}

}  // namespace standin
