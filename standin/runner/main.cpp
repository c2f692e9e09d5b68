// zevra-host: the stand-in host with the plugin loaded, driven from a
// terminal. Console lines go to the host console; lines starting with ':' are
// the stand-in's own game controls (see --help).
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "standin/PluginLoader.h"
#include "standin/StandinHost.h"
#ifdef ZEVRA_WINDOW_MODE
#include "WindowMode.h"
#endif

namespace {

const char kUsage[] =
    "usage: zevra-host [--plugin FILE] [--data-dir DIR] [--set NAME=VALUE]...\n"
    "  --plugin FILE      plugin library to load (default: ZevraReplayPlayer.so, .dll on Windows,\n"
    "                     beside this program)\n"
    "  --data-dir DIR     the host data folder (default: hostdata beside this program)\n"
    "  --set NAME=VALUE   set a console variable right after the plugin loaded (repeatable)\n"
    "  --window           show the drawing in a window (GLFW, OpenGL 3)\n"
    "  --screenshot FILE  with --window: write a PNG of frame N, then exit\n"
    "  --frames N         the frame --screenshot takes (default 60)\n"
    "Input lines are host console commands, or game controls:\n"
    "  :menu :freeplay :training :match :online   enter that game state\n"
    "  :replay FILE       open a replay file      :frame N   move the playhead\n"
    "  :speed X           game speed (1 = normal) :state     show the game state\n"
    "  :settings          open or close the plugin settings\n"
    "  :quit              unload and exit (end of input does the same)\n";

#ifdef _WIN32
const char kPluginFile[] = "ZevraReplayPlayer.dll";

std::filesystem::path ProgramDir() {
    wchar_t buffer[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    // A length equal to MAX_PATH means the path was cut short; the current directory is used
    // instead.
    if (length == 0 || length == MAX_PATH) return std::filesystem::current_path();
    return std::filesystem::path(buffer).parent_path();
}

bool InputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }
#else
const char kPluginFile[] = "ZevraReplayPlayer.so";

bool InputIsTerminal() { return isatty(STDIN_FILENO) != 0; }

std::filesystem::path ProgramDir() {
    std::error_code ec;
    // On Linux /proc/self/exe links to the running program; if it cannot be read, the current
    // directory is used.
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : self.parent_path();
}
#endif

// Runs body() `perSecond` times a second until stop is set.
std::thread Every(int perSecond, std::atomic<bool>& stop, std::function<void()> body) {
    // stop is captured by reference, so the atomic must outlive the thread; each caller here joins
    // the thread before stop goes away.
    return std::thread([perSecond, &stop, body = std::move(body)] {
        // perSecond must be positive: 60 gives a 16,666,666 ns period.
        auto period = std::chrono::nanoseconds(1'000'000'000 / perSecond);
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            body();
            next += period;
            // The schedule is fixed, so after a slow body() the next runs follow at once until
            // they catch up.
            std::this_thread::sleep_until(next);
        }
    });
}

void ShowState(standin::StandinHost& host) {
    std::ostringstream out;
    out << "state: " << standin::GameStateName(host.State());
    // Replay position, camera and focus are only reported while a replay is open.
    if (host.InReplay()) {
        out << ", replay " << host.ReplayId() << " at frame " << host.ReplayFrame() << " of "
            << host.ReplayNumFrames() << ", camera " << host.CameraState() << " "
            << host.FocusActor();
    }
    out << ", window " << (host.IsWindowShown() ? "shown" : "hidden");
    host.Event(out.str());
}

// A game control line (without the ':'); false for :quit.
bool GameControl(standin::StandinHost& host, const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    using standin::GameState;
    // The only false return; the caller then runs the queued lines and stops.
    if (word == "quit") return false;
    if (word == "menu")
        host.EnterState(GameState::MainMenu);
    else if (word == "freeplay")
        host.EnterState(GameState::Freeplay);
    else if (word == "training")
        host.EnterState(GameState::CustomTraining);
    else if (word == "match")
        host.EnterState(GameState::Match);
    else if (word == "online")
        host.EnterState(GameState::OnlineMatch);
    else if (word == "state")
        ShowState(host);
    else if (word == "settings")
        host.SetSettingsOpen(!host.IsSettingsOpen());
    else if (word == "replay") {
        std::string path;
        // The rest of the line after leading spaces is taken, so a path may contain spaces.
        std::getline(in >> std::ws, path);
        host.OpenReplay(path);
    } else if (word == "frame") {
        int frame = 0;
        // Frame changes go through Execute, and frame is captured by value because the task runs
        // later.
        if (in >> frame)
            host.Execute([&host, frame](GameWrapper*) { host.SetReplayFrame(frame); });
        else
            host.Event("usage: :frame N");
    } else if (word == "speed") {
        double speed = 1.0;
        // Negative speeds are refused; 0 is accepted.
        if (in >> speed && speed >= 0.0)
            host.SetGameSpeed(speed);
        else
            host.Event("usage: :speed X (X >= 0)");
    } else {
        host.Event("unknown game control :" + word + " (try --help)");
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path plugin = ProgramDir() / kPluginFile;
    std::filesystem::path dataDir = ProgramDir() / "hostdata";
    std::vector<std::pair<std::string, std::string>> settings;
    bool windowMode = false;
    std::optional<std::filesystem::path> screenshot;
    int frames = 60;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument as the value. A missing value prints usage and exits 2 from
        // inside the loop.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << arg << " needs a value\n" << kUsage;
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--plugin") {
            plugin = value();
        } else if (arg == "--data-dir") {
            dataDir = value();
        } else if (arg == "--set") {
            std::string setting = value();
            auto eq = setting.find('=');
            // eq == 0 means an empty name. "NAME=" is accepted and passes an empty value.
            if (eq == std::string::npos || eq == 0) {
                std::cerr << "--set needs NAME=VALUE, got " << setting << "\n";
                return 2;
            }
            settings.emplace_back(setting.substr(0, eq), setting.substr(eq + 1));
        } else if (arg == "--window") {
            windowMode = true;
        } else if (arg == "--screenshot") {
            screenshot = value();
        } else if (arg == "--frames") {
            std::string text = value();
            char* end = nullptr;
            long n = std::strtol(text.c_str(), &end, 10);
            // The whole text must be a number from 1 to 1,000,000: "60x", "" and "0" are refused.
            if (end == text.c_str() || *end != '\0' || n < 1 || n > 1'000'000) {
                std::cerr << "--frames needs a number from 1 to 1000000, got " << text << "\n";
                return 2;
            }
            frames = static_cast<int>(n);
        } else {
            std::cerr << "unknown option " << arg << "\n" << kUsage;
            return 2;
        }
    }

#ifndef ZEVRA_WINDOW_MODE
    if (windowMode) {
        std::cerr << "zevra-host: built without the window mode (GLFW, OpenGL)\n";
        return 2;
    }
    // Silences the unused-variable warning when the window mode is not built.
    static_cast<void>(frames);  // only the window mode draws frames
#endif
    if (screenshot && !windowMode) {
        std::cerr << "--screenshot needs --window\n";
        return 2;
    }

    std::error_code ec;
    // The error_code form keeps a failure here from throwing.
    std::filesystem::create_directories(dataDir, ec);
    standin::StandinHost host({dataDir, true});
    std::string error;
    auto loaded = standin::LoadedPlugin::Load(host, plugin, &error);
    if (!loaded) {
        std::cerr << "zevra-host: " << error << "\n";
        return 1;
    }
    for (auto& [name, val] : settings) {
        // Each --set is checked and applied inside a GameThreadScope, before the game thread
        // starts ticking.
        standin::StandinHost::GameThreadScope onGameThread;
        // An unknown name ends the program with status 2 before any tick has run.
        if (!host.FindCvar(name)) {
            std::cerr << "zevra-host: --set " << name << ": no such console variable\n";
            return 2;
        }
        host.ExecuteCommand(name + " " + val);
    }
    host.EnterState(standin::GameState::MainMenu);

    std::atomic<bool> stop{false};
    // The game ticks on its own thread at kTicksPerSecond until stop is set.
    std::thread gameThread =
        Every(standin::StandinHost::kTicksPerSecond, stop, [&] { host.TickGame(); });

    // Typed lines wait for the game thread's next tick: let those typed so far
    // run before the game thread stops.
    auto runTypedLines = [&] {
        // The queued task holds a share of the flag, so the flag stays valid however late that
        // task runs.
        auto ran = std::make_shared<std::atomic<bool>>(false);
        host.Execute([ran](GameWrapper*) { *ran = true; });
        // Returns once the marker task has run on the game thread.
        host.WaitFor([&] { return ran->load(); });
    };
    // Console lines; the end of input quits, except while a screenshot is due.
    auto readInput = [&] {
        if (InputIsTerminal())
            std::cout << "zevra-host ready; type :quit to leave, --help for controls\n";
        // stop is only checked between lines, so this loop can stay blocked in getline after the
        // window mode has set stop.
        for (std::string line; !stop && std::getline(std::cin, line);) {
            if (line.empty()) continue;
            if (line[0] == ':') {
                if (!GameControl(host, line.substr(1))) {
                    runTypedLines();
                    stop = true;
                    return;
                }
            } else {
                // Typed into the game's console: runs on the game thread.
                host.TypeConsoleLine(line);
            }
        }
        // With a screenshot due, end of input leaves stopping to the window. Piped input then
        // cannot close the window before the screenshot frame.
        if (!screenshot) {
            runTypedLines();
            stop = true;
        }
    };

    int status = 0;
    if (windowMode) {
#ifdef ZEVRA_WINDOW_MODE
        // The window belongs to the main thread; input is read beside it.
        std::thread inputThread(readInput);
        // Detached because it may never return from getline.
        inputThread.detach();
        standin::WindowModeOptions options;
        options.screenshot = screenshot;
        options.frames = frames;
        options.overlay = standin::HostCanvasOverlay(host);
        // False means no window could be opened, so the program exits 1.
        if (!standin::RunWindowMode(host, options, stop)) status = 1;
        // Stops the game thread and the input loop once the window loop has returned.
        stop = true;
#endif
    } else {
        // Without a window, frames are still drawn 60 times a second on their own thread while
        // input is read here.
        std::thread drawThread = Every(60, stop, [&] { host.DrawFrame(); });
        readInput();
        stop = true;
        drawThread.join();
    }
    gameThread.join();
    // Unloading waits until the game and draw threads have been joined, so neither calls into the
    // plugin any more.
    loaded->Unload();
    if (windowMode) {
        // The input thread may still be waiting for a line it will never use.
        std::cout.flush();
        // _Exit ends the process without destructors or waiting for the detached input thread. It
        // does not flush streams, hence the flush above.
        std::_Exit(status);
    }
    return status;
}
