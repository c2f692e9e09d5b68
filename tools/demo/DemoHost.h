#pragma once
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "standin/PluginLoader.h"
#include "standin/StandinHost.h"

// The stand-in host with the plugin library loaded, its game thread and its
// drawing pass running on threads of their own.
class DemoHost {
public:
    struct Options {
        std::filesystem::path plugin;
        std::filesystem::path dataDir;
        bool echo = true;
        // Tick and draw as fast as possible instead of 60 times a second.
        bool fast = false;
        // No drawing thread: the caller draws (a window on the main thread),
        // showing each canvas to NoteCanvas.
        bool callerDraws = false;
    };

    // Loads the plugin; on failure *error says why and Loaded() is false.
    DemoHost(const Options& options, std::string* error);
    ~DemoHost();

    bool Loaded() const { return plugin_ != nullptr; }
    standin::StandinHost& Host() { return *host_; }
    // Types a console line: it runs on the game thread, and this returns
    // once the plugin's command server sees its effect.
    void Console(const std::string& line);
    // True once a drawing pass drew the download progress bar.
    bool OverlayDrawn() const { return overlayDrawn_; }
    void ResetOverlayDrawn() { overlayDrawn_ = false; }
    // A drawing pass drew this on the canvas.
    void NoteCanvas(const standin::CanvasRecording& canvas);

    // Stops the threads, unloads the plugin (onUnload, deleteMe, dlclose).
    void Unload();

private:
    void Run(bool game);

    Options options_;
    std::unique_ptr<standin::StandinHost> host_;
    std::unique_ptr<standin::LoadedPlugin> plugin_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> overlayDrawn_{false};
    std::thread gameThread_;
    std::thread drawThread_;
};
