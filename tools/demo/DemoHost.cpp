#include "DemoHost.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>

DemoHost::DemoHost(const Options& options, std::string* error) : options_(options) {
    host_ = std::make_unique<standin::StandinHost>(
        standin::StandinHost::Options{options.dataDir, options.echo});
    plugin_ = standin::LoadedPlugin::Load(*host_, options.plugin, error);
    if (!plugin_) return;
    gameThread_ = std::thread([this] { Run(true); });
    if (!options.callerDraws) drawThread_ = std::thread([this] { Run(false); });
}

DemoHost::~DemoHost() { Unload(); }

void DemoHost::Run(bool game) {
    const auto period = std::chrono::nanoseconds(1'000'000'000 / 60);
    auto next = std::chrono::steady_clock::now();
    while (!stop_) {
        if (game) {
            host_->TickGame();
        } else {
            host_->DrawFrame();
            NoteCanvas(host_->LastCanvas());
        }
        // The drawing pass keeps its pace even in fast mode: it only shows.
        if (options_.fast && game) continue;
        next += period;
        std::this_thread::sleep_until(next);
    }
}

void DemoHost::NoteCanvas(const standin::CanvasRecording& canvas) {
    if (!canvas.tiles.empty()) overlayDrawn_ = true;
}

void DemoHost::Console(const std::string& line) {
    host_->TypeConsoleLine(line);
    // The line runs at the next tick, and the plugin's command server sees a
    // setting from that tick's frame on: the tick after it has it.
    for (int tick = 0; tick < 2; ++tick) {
        auto ran = std::make_shared<std::atomic<bool>>(false);
        host_->Execute([ran](GameWrapper*) { *ran = true; });
        host_->WaitFor([&] { return ran->load(); });
    }
}

void DemoHost::Unload() {
    stop_ = true;
    if (gameThread_.joinable()) gameThread_.join();
    if (drawThread_.joinable()) drawThread_.join();
    if (plugin_) plugin_->Unload();
    plugin_.reset();
}
