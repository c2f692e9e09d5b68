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
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "standin/PluginLoader.h"
#include "standin/StandinHost.h"

namespace {

const char kUsage[] =
    "usage: zevra-host [--plugin FILE] [--data-dir DIR] [--set NAME=VALUE]...\n"
    "  --plugin FILE      plugin library to load (default: ZevraReplayPlayer.so, .dll on Windows,\n"
    "                     beside this program)\n"
    "  --data-dir DIR     the host data folder (default: hostdata beside this program)\n"
    "  --set NAME=VALUE   set a console variable right after the plugin loaded (repeatable)\n"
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
    if (length == 0 || length == MAX_PATH) return std::filesystem::current_path();
    return std::filesystem::path(buffer).parent_path();
}

bool InputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }
#else
const char kPluginFile[] = "ZevraReplayPlayer.so";

bool InputIsTerminal() { return isatty(STDIN_FILENO) != 0; }

std::filesystem::path ProgramDir() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : self.parent_path();
}
#endif

// Runs body() `perSecond` times a second until stop is set.
std::thread Every(int perSecond, std::atomic<bool>& stop, std::function<void()> body) {
    return std::thread([perSecond, &stop, body = std::move(body)] {
        auto period = std::chrono::nanoseconds(1'000'000'000 / perSecond);
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            body();
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
}

void ShowState(standin::StandinHost& host) {
    std::ostringstream out;
    out << "state: " << standin::GameStateName(host.State());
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
    if (word == "quit") return false;
    if (word == "menu") host.EnterState(GameState::MainMenu);
    else if (word == "freeplay") host.EnterState(GameState::Freeplay);
    else if (word == "training") host.EnterState(GameState::CustomTraining);
    else if (word == "match") host.EnterState(GameState::Match);
    else if (word == "online") host.EnterState(GameState::OnlineMatch);
    else if (word == "state") ShowState(host);
    else if (word == "settings") host.SetSettingsOpen(!host.IsSettingsOpen());
    else if (word == "replay") {
        std::string path;
        std::getline(in >> std::ws, path);
        host.OpenReplay(path);
    } else if (word == "frame") {
        int frame = 0;
        if (in >> frame) host.Execute([&host, frame](GameWrapper*) { host.SetReplayFrame(frame); });
        else host.Event("usage: :frame N");
    } else if (word == "speed") {
        double speed = 1.0;
        if (in >> speed && speed >= 0.0) host.SetGameSpeed(speed);
        else host.Event("usage: :speed X (X >= 0)");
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
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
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
            if (eq == std::string::npos || eq == 0) {
                std::cerr << "--set needs NAME=VALUE, got " << setting << "\n";
                return 2;
            }
            settings.emplace_back(setting.substr(0, eq), setting.substr(eq + 1));
        } else {
            std::cerr << "unknown option " << arg << "\n" << kUsage;
            return 2;
        }
    }

    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    standin::StandinHost host({dataDir, true});
    std::string error;
    auto loaded = standin::LoadedPlugin::Load(host, plugin, &error);
    if (!loaded) {
        std::cerr << "zevra-host: " << error << "\n";
        return 1;
    }
    for (auto& [name, val] : settings) {
        standin::StandinHost::GameThreadScope onGameThread;
        if (!host.FindCvar(name)) {
            std::cerr << "zevra-host: --set " << name << ": no such console variable\n";
            return 2;
        }
        host.ExecuteCommand(name + " " + val);
    }
    host.EnterState(standin::GameState::MainMenu);

    std::atomic<bool> stop{false};
    std::thread gameThread = Every(standin::StandinHost::kTicksPerSecond, stop, [&] { host.TickGame(); });
    std::thread drawThread = Every(60, stop, [&] { host.DrawFrame(); });

    if (InputIsTerminal()) std::cout << "zevra-host ready; type :quit to leave, --help for controls\n";
    for (std::string line; std::getline(std::cin, line);) {
        if (line.empty()) continue;
        if (line[0] == ':') {
            if (!GameControl(host, line.substr(1))) break;
        } else {
            host.ExecuteCommand(line);
        }
    }

    stop = true;
    gameThread.join();
    drawThread.join();
    loaded->Unload();
    return 0;
}
