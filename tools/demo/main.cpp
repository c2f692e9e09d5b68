// zevra-demo: the whole road of a replay command, with the stand-in host, the
// plugin loaded as the host loads it, the replay-hosting stub on loopback, and
// the web app's part played by this program (or by the companion page).
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "DemoHost.h"
#include "DemoSteps.h"
#include "ReplayHostStub.h"
#include "SampleReplays.h"
#include "support/WsTestClient.h"
#ifdef ZEVRA_WINDOW_MODE
#include "CanvasToOverlay.h"
#include "WindowMode.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Printed for any unknown flag, for a flag missing its value, and for values that fail the checks
// in main.
const char kUsage[] =
    "usage: zevra-demo [--interactive] [--soak N] [--screenshots DIR] [--verbose] [--speed X]\n"
    "                  [--port N]\n"
    "  (default)       play the web app's part: probe, a replay command, the download,\n"
    "                  every scene, \"next\" and the next replay; then unload and sum up\n"
    "  --interactive   keep the host running for the companion page (its address is\n"
    "                  printed); console lines and :controls as in zevra-host; :quit ends\n"
    "  --soak N        N replay commands back to back, as fast as the host can tick,\n"
    "                  checking that memory and open files stay flat\n"
    "  --screenshots DIR  the scripted run drawn in a real window (needs a display; try\n"
    "                  xvfb-run -a), saving DIR/progress-overlay.png and\n"
    "                  DIR/progress-overlay-full.png while the first replay downloads,\n"
    "                  DIR/player-window.png and DIR/scene-tooltip.png during its\n"
    "                  second scene\n"
    "  --verbose       also show the host's console and event lines, and the\n"
    "                  WebSocket library's own log (all on standard output)\n"
    "  --speed X       game speed (default 2 for the scripted run, 1 otherwise)\n"
    "  --port N        port of the stub and the companion page (default: any free port)\n";

// Command-line settings; a soak of zero and an empty screenshots path mean those modes are off.
struct Options {
    bool interactive = false;
    int soak = 0;
    bool verbose = false;
    double speed = 0.0;  // 0: 2 for the scripted run, 1 otherwise
    int port = 0;
    fs::path screenshots;  // empty: no window
};

// The scripted run's screenshots, when it runs in a window: the download is
// held half way for the progress bar, a scene is caught while it plays.
struct Screenshots {
    // Holds the stub by reference so the scripted run can pause and resume its responses around
    // the progress-bar pictures; the stub must outlive this object.
    Screenshots(fs::path folder, standin::ReplayHostStub& stub)
        : folder(std::move(folder)), stub(stub) {}
    // False once the window is gone (or never came).
    bool WindowOpen() {
#ifdef ZEVRA_WINDOW_MODE
        return !requests.Closed();
#else
        // Without window mode there is never a window, so every screenshot step fails.
        return false;
#endif
    }

    fs::path folder;
    standin::ReplayHostStub& stub;
#ifdef ZEVRA_WINDOW_MODE
    standin::ScreenshotRequests requests;
#endif
};

// The demo's files sit beside the executable; /proc/self/exe names it on Linux, and if that link
// cannot be read the current directory is used instead.
fs::path ProgramDir() {
    std::error_code ec;
    auto self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

// Waits for the condition, re-checking on the host's changes, for at most the
// deadline; records the step as done or failed.
bool Expect(DemoSteps& steps, DemoHost& demo, const std::string& what,
            const std::function<bool()>& condition, std::chrono::milliseconds deadline = 20s) {
    // WaitFor re-evaluates the condition as the host changes, up to the deadline; on timeout the
    // current step is failed, so the caller must have called Begin first.
    if (demo.Host().WaitFor(condition, deadline)) return true;
    steps.Fail("timed out waiting for " + what);
    return false;
}

// Counts exact matches in a copy of the event list; callers compare the count with one taken
// earlier, so events from earlier replays cannot satisfy a new wait.
std::size_t CountEvents(standin::StandinHost& host, const std::string& event) {
    auto events = host.Events();
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
}

bool ExpectMessage(DemoSteps& steps, WsTestClient& client, const std::string& expected) {
    // Takes only the next message: an unexpected one, or none within 20 seconds, fails the step
    // and quotes what arrived.
    auto message = client.NextMessage(20s);
    if (message && *message == expected) return true;
    steps.Fail(fmt::format("expected \"{}\" from the plugin, got {}", expected,
                           message ? "\"" + *message + "\"" : std::string("nothing")));
    return false;
}

// Saves a screenshot of the window as FOLDER/name; records a failed step if
// it could not be written.
bool TakeScreenshot(DemoSteps& steps, Screenshots& shots, const std::string& name) {
    const fs::path file = shots.folder / name;
#ifdef ZEVRA_WINDOW_MODE
    // Take waits up to 10 seconds for the window to save the file; on success the current step is
    // closed as done.
    if (shots.requests.Take(file, 10s)) {
        steps.Done("saved " + file.string());
        return true;
    }
#endif
    steps.Fail("could not save " + file.string());
    return false;
}

// Counts this process's open descriptors by listing /proc/self/fd; only the difference between two
// counts is used.
std::size_t OpenFiles() {
    std::size_t count = 0;
    for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it)
        ++count;
    return count;
}

std::size_t ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The line reads like "VmRSS:   12345 kB"; strtoull skips the spaces after the
        // six-character prefix and stops at the unit, giving 12345. Without such a line the result
        // is 0.
        if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// One replay, from the command to its first scene; and, when `toTheEnd`, on
// through every scene until the plugin asks for the next one.
// With `shots`, this replay's download and second scene are photographed.
bool PlayReplay(DemoSteps& steps, DemoHost& demo, WsTestClient& client, const SampleReplay& replay,
                bool toTheEnd, Screenshots* shots = nullptr) {
    auto& host = demo.Host();
    // Counts taken before the command: every later wait asks for growth past these, so a replay
    // played earlier, with the same players, cannot satisfy it.
    const int opened = host.ReplaysOpened();
    const std::size_t seeks = host.Seeks().size();
    std::vector<std::size_t> focusedBefore;
    for (const SampleScene& scene : replay.scenes) {
        focusedBefore.push_back(CountEvents(host, "camera focus: Player_" + scene.player));
    }

    // Cleared so that OverlayDrawn afterwards reflects only this replay's download.
    demo.ResetOverlayDrawn();
    // Half the replay now, the rest after the picture.
    if (shots) shots->stub.HoldResponses();
    steps.Begin("replay command for " + replay.id);
    client.Send(ReplayCommand(replay));
    if (!ExpectMessage(steps, client,
                       "Attempting to download and open the replay with id " + replay.id))
        return false;
    steps.Done(fmt::format("{} scenes", replay.scenes.size()));

    if (shots) {
        steps.Begin("screenshot: the download's progress bar, half way");
        // Waits for the canvas to show exactly "50.0%" while the stub holds back the rest of the
        // file.
        const bool halfWay = Expect(steps, demo, "the progress bar at 50%", [&] {
            if (!shots->WindowOpen()) return true;  // the screenshot says why
            auto strings = host.LastCanvas().strings;
            return std::any_of(strings.begin(), strings.end(),
                               [](const standin::CanvasString& s) { return s.text == "50.0%"; });
        });
        const bool saved = halfWay && TakeScreenshot(steps, *shots, "progress-overlay.png");
        // The rest of the file, and the bar full until the download is done.
        host.Http().HoldCompletions(true);
        shots->stub.ReleaseResponses();
        bool savedFull = false;
        if (saved) {
            steps.Begin("screenshot: the download's progress bar, full");
            savedFull = Expect(steps, demo, "the progress bar at 100%",
                               [&] {
                                   if (!shots->WindowOpen()) return true;
                                   auto strings = host.LastCanvas().strings;
                                   return std::any_of(strings.begin(), strings.end(),
                                                      [](const standin::CanvasString& s) {
                                                          return s.text == "100.0%";
                                                      });
                               }) &&
                        TakeScreenshot(steps, *shots, "progress-overlay-full.png");
        }
        // Released before the early return, so a failed full-bar picture never leaves the host's
        // downloads held.
        host.Http().HoldCompletions(false);
        if (!savedFull) return false;
    }

    steps.Begin("replay " + replay.id + " opened in the replay viewer");
    // Requires both a new open and the right id, so a replay still open from before does not
    // count.
    if (!Expect(steps, demo, "the replay to open",
                [&] { return host.ReplaysOpened() > opened && host.ReplayId() == replay.id; }))
        return false;
    // When no canvas during the wait had tiles, the file is taken as served from the cache.
    steps.Done(demo.OverlayDrawn() ? "downloaded, progress bar drawn" : "from the cache");

    for (std::size_t i = 0; i < replay.scenes.size(); ++i) {
        const SampleScene& scene = replay.scenes[i];
        steps.Begin(fmt::format("scene {:04d}: {}", i + 1, scene.name));
        // The seeks are kept, so even a run too fast to watch each scene can
        // check every one of them.
        const int start = scene.frame - 30;  // one second of lead-in
        const std::string focus = "camera focus: Player_" + scene.player;
        // Seek number seeks + i belongs to scene i; each wait needs one more seek than the one
        // before it, so the scenes are checked in order.
        if (!Expect(steps, demo, "the seek to the scene",
                    [&] { return host.Seeks().size() > seeks + i; }))
            return false;
        if (!Expect(steps, demo, "the camera on the scene's player",
                    [&] { return CountEvents(host, focus) > focusedBefore[i]; }))
            return false;
        // Compares against the scene's frame minus the lead-in: a scene at frame 600 must seek to
        // 570.
        if (host.Seeks()[seeks + i] != start) {
            steps.Fail(fmt::format("seek to {}, not to {}", host.Seeks()[seeks + i], start));
            return false;
        }
        // Only the first scene checks the window; later scenes assume it stays open.
        if (i == 0 && !host.IsWindowShown()) {
            steps.Fail("the player window did not open with the first scene");
            return false;
        }
        steps.Done(fmt::format("{}seek to {}, camera on Player_{}",
                               i == 0 ? "player window open, " : "", start, scene.player));
        if (shots && i == 1) {
            steps.Begin("screenshot: the player window during the second scene");
            if (!TakeScreenshot(steps, *shots, "player-window.png")) return false;
            // The last row hovered: its whole time and name as a tooltip.
            const SampleScene& last = replay.scenes.back();
            // The last row's label is the scene count in four digits: with three scenes, "0003".
            const std::string row = fmt::format("{:04d}", replay.scenes.size());
            steps.Begin("screenshot: a scene's full name as a tooltip");
            if (!Expect(steps, demo, "the tooltip of row " + row, [&] {
                    if (!shots->WindowOpen()) return true;
                    // A false return from MoveMouseTo keeps the wait going, for frames where the
                    // row is not drawn yet.
                    if (!host.Ui().MoveMouseTo(row)) return false;
                    return host.Ui().RenderedText().find(last.time + " " + last.name) !=
                           std::string::npos;
                }))
                return false;
            const bool savedTooltip = TakeScreenshot(steps, *shots, "scene-tooltip.png");
            // Moves the pointer off the window before the save result is checked, so no hover is
            // left behind either way.
            host.Ui().MoveMouse(-1.0f, -1.0f);
            if (!savedTooltip) return false;
        }
        // Without toTheEnd, only the first scene is checked and no "next" is awaited.
        if (!toTheEnd) return true;
    }
    steps.Begin("the last scene ends: the plugin asks for the next replay");
    if (!ExpectMessage(steps, client, "next")) return false;
    steps.Done();
    return true;
}

// Connects once the plugin's own server listens; fails plainly when another
// program holds the port, rather than talking to that program.
bool ConnectToPlugin(DemoSteps& steps, DemoHost& demo, WsTestClient& client) {
    steps.Begin("the web app connects to ws://localhost:20425");
    auto logged = [&](const std::string& line) {
        auto lines = demo.Host().LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    // Waits for either log line and then tells them apart, so a failed listen ends at once instead
    // of after the full deadline.
    if (!Expect(steps, demo, "the command server to listen", [&] {
            return logged("Local websocket server: Listening on 20425.") ||
                   logged("Local websocket server: failed to init.");
        }))
        return false;
    if (!logged("Local websocket server: Listening on 20425.")) {
        steps.Fail("the plugin could not listen on port 20425 (is another program using it?)");
        return false;
    }
    // Connect is retried on every host change until it succeeds or the deadline passes.
    if (!Expect(steps, demo, "the connection",
                [&] { return client.Connect("ws://127.0.0.1:20425"); }))
        return false;
    steps.Done();
    return true;
}

int Scripted(DemoHost& demo, DemoSteps& steps, Screenshots* shots = nullptr) {
    WsTestClient client;
    if (!ConnectToPlugin(steps, demo, client)) return 1;

    steps.Begin("availability probe");
    client.Send("zevra_player available");
    if (!ExpectMessage(steps, client, "true")) return 1;
    steps.Done("answered true");

    const auto& samples = SampleReplays();
    // Set before the first command, through Console, which returns only once the setting is seen.
    demo.Console(fmt::format("zevra_autoplay 1"));
    // The first sample runs to the end and is the only one photographed; the second is checked
    // only up to its first scene.
    if (!PlayReplay(steps, demo, client, samples[0], true, shots)) return 1;
    if (!PlayReplay(steps, demo, client, samples[1], false)) return 1;
    client.Close();
    return 0;
}

int Soak(const Options& options, DemoHost& demo, DemoSteps& steps) {
    WsTestClient client;
    if (!ConnectToPlugin(steps, demo, client)) return 1;
    const auto& samples = SampleReplays();
    // Baselines are taken after replay 20, past early growth; with fewer than 20 replays they stay
    // 0 and the check below is skipped.
    std::size_t files20 = 0, memory20 = 0;
    for (int i = 1; i <= options.soak; ++i) {
        // The index starts at samples[1] and cycles: with three samples, replays 1, 2, 3 and 4 use
        // samples 1, 2, 0 and 1.
        if (!PlayReplay(steps, demo, client, samples[static_cast<std::size_t>(i) % samples.size()],
                        true))
            return 1;
        if (i == 20) {
            files20 = OpenFiles();
            memory20 = ResidentKiB();
        }
    }
    client.Close();
    // Measured after the client closes: the limits allow two more descriptors and 10% plus 4096
    // KiB more memory, so a 50000 KiB baseline allows up to 59096 KiB.
    const std::size_t files = OpenFiles();
    const std::size_t memory = ResidentKiB();
    steps.Begin("memory and open files flat from replay 20 on");
    std::string detail = fmt::format("open files {} -> {}, resident {} KiB -> {} KiB", files20,
                                     files, memory20, memory);
    // A little allocator slack is fine; growth with every replay is not.
    if (options.soak >= 20 && (files > files20 + 2 || memory > memory20 + memory20 / 10 + 4096)) {
        steps.Fail(detail);
        return 1;
    }
    steps.Done(detail);
    return 0;
}

// The scripted run beside a window on this (the main) thread, which draws.
int ScriptedInWindow(DemoHost& demo, DemoSteps& steps, Screenshots& shots) {
#ifdef ZEVRA_WINDOW_MODE
    // The script runs on its own thread because the window must be drawn on this one; stop tells
    // the window loop that the script has ended.
    std::atomic<bool> stop{false};
    // Written by the script thread and read here only after join, which orders the two.
    int status = 1;
    std::thread script([&] {
        status = Scripted(demo, steps, &shots);
        stop = true;
    });
    standin::WindowModeOptions window;
    auto& host = demo.Host();
    // Each frame the window takes the host's last canvas, notes it for OverlayDrawn and converts
    // it for drawing.
    window.overlay = [&demo, &host] {
        standin::CanvasRecording canvas = host.LastCanvas();
        demo.NoteCanvas(canvas);
        return standin::ToOverlayFrame(canvas);
    };
    window.screenshots = &shots.requests;
    const bool opened = standin::RunWindowMode(host, window, stop);
    // Closed early (or never opened): the script fails its next screenshot
    // or, past them, runs to its end undrawn.
    script.join();
    // A missing window fails the run even when the script itself passed.
    if (!opened) {
        steps.Begin("open a window for the screenshots");
        steps.Fail("no window (is there a display? try xvfb-run -a)");
    }
    return opened ? status : 1;
#else
    (void)demo;
    (void)shots;
    steps.Begin("open a window for the screenshots");
    steps.Fail("this build has no window mode (GLFW, OpenGL)");
    return 1;
#endif
}

int Interactive(DemoHost& demo, standin::ReplayHostStub& stub) {
    fmt::print(
        "\nCompanion page: http://localhost:{}/\n"
        "Open it in a browser on this machine; it connects to ws://localhost:20425.\n"
        "Type console lines (NextScene, zevra_autoplay 0, ...) or :quit to end.\n\n",
        stub.Port());
    std::fflush(stdout);
    // Reads until :quit or end of input; blank lines are skipped, and each line waits for its
    // effect before the next one is read.
    for (std::string line; std::getline(std::cin, line);) {
        if (line == ":quit") break;
        if (!line.empty()) demo.Console(line);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // Flags that take a value consume the next argument; a value flag at the end of the line falls
    // through to the usage text.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--interactive") {
            options.interactive = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--soak" && hasValue) {
            options.soak = std::atoi(argv[++i]);
        } else if (arg == "--speed" && hasValue) {
            options.speed = std::atof(argv[++i]);
        } else if (arg == "--port" && hasValue) {
            options.port = std::atoi(argv[++i]);
        } else if (arg == "--screenshots" && hasValue) {
            options.screenshots = argv[++i];
        } else {
            std::cerr << kUsage;
            // --help and -h print the usage and succeed; anything else unknown exits with 2.
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }
    const bool windowed = !options.screenshots.empty();
    // atoi and atof give 0 for text that is not a number, so a bad --port means any free port.
    // Screenshots need the scripted run, so they cannot be combined with the interactive or soak
    // modes.
    if (options.speed < 0 || options.port < 0 || options.port > 65535 || options.soak < 0 ||
        (windowed && (options.interactive || options.soak > 0))) {
        std::cerr << kUsage;
        return 2;
    }

    // The demo speaks on the real standard output. Everything else in this
    // process that prints (the host's echo, the WebSocket library's access and
    // error logs) goes away unless asked for.
    std::FILE* out = stdout;
    if (!options.verbose && !options.interactive) {
        // Flushed first so anything already buffered reaches the real terminal before the
        // descriptors are swapped.
        std::fflush(stdout);
        std::fflush(stderr);
        // saved keeps the real standard output; after the swap only out writes to it.
        int saved = dup(STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
        // If any of these calls fails, nothing is redirected and out stays the process's standard
        // output.
        if (saved >= 0 && null >= 0 && dup2(null, STDOUT_FILENO) >= 0) {
            out = fdopen(saved, "w");
            dup2(null, STDERR_FILENO);
            close(null);
        }
    }
    DemoSteps steps(out);
    // One working folder per process id, removed at the end, so two demos running at once do not
    // share files.
    const fs::path work = fs::temp_directory_path() / fmt::format("zevra-demo-{}", getpid());
    const fs::path dataDir = work / "hostdata";
    fs::create_directories(dataDir / "ballchasing");
    fs::copy_file(ProgramDir() / "hostdata" / "ballchasing" / "progress_bar.png",
                  dataDir / "ballchasing" / "progress_bar.png", fs::copy_options::skip_existing);

    steps.Begin("replay-hosting stub on loopback with the sample replays");
    WriteSampleReplays(work / "replays", 512 * 1024);
    // A port of 0 asks for any free port; BaseUrl then carries the one in use.
    standin::ReplayHostStub stub(static_cast<std::uint16_t>(options.port));
    stub.ServeFolder(work / "replays");
    stub.ServeStatic(ZEVRA_WEB_DIR);
    // A visible transfer: the progress bar has something to show.
    stub.SetMode(standin::ReplayHostStub::Mode::Slow);
    stub.SetSlowPace(32 * 1024, 10ms);
    steps.Done(stub.BaseUrl());

    steps.Begin("stand-in host loads the plugin library");
    std::string error;
    // Positional fields: plugin, data folder, echo when verbose or interactive, fast for a soak,
    // and the caller draws when windowed.
    DemoHost demo({ProgramDir() / "ZevraReplayPlayer.so", dataDir,
                   options.verbose || options.interactive, options.soak > 0, windowed},
                  &error);
    if (!demo.Loaded()) {
        steps.Fail(error);
        fmt::print(out, "{}", steps.Summary());
        return 1;
    }
    // Each Console call returns only once the plugin sees the setting, so all three are in place
    // before any command arrives.
    demo.Console("zevra_download_url " + stub.BaseUrl());
    demo.Console("zevra_presec 1");
    demo.Console("zevra_postsec 1");
    demo.Host().EnterState(standin::GameState::MainMenu);
    const bool scripted = !options.interactive && options.soak == 0;
    // A speed of 0 means unset: 2 for the scripted run, and 1 for the soak and interactive runs.
    demo.Host().SetGameSpeed(options.speed > 0 ? options.speed : scripted ? 2.0 : 1.0);
    steps.Done();

    int status;
    if (options.interactive) {
        status = Interactive(demo, stub);
    } else if (options.soak > 0) {
        status = Soak(options, demo, steps);
    } else if (windowed) {
        std::error_code folderError;  // a folder that cannot be made fails the screenshot
        fs::create_directories(options.screenshots, folderError);
        Screenshots shots(options.screenshots, stub);
        status = ScriptedInWindow(demo, steps, shots);
    } else {
        status = Scripted(demo, steps);
    }

    steps.Begin("unload: the plugin stops its server and is released");
    demo.Unload();
    // Read after Unload has joined both threads and released the plugin.
    auto lines = demo.Host().LogLines();
    bool joined =
        std::find(lines.begin(), lines.end(), "Local websocket server: Joined") != lines.end();
    auto violations = demo.Host().Violations();
    if (!joined) {
        steps.Fail("the command server did not report that it stopped");
        status = 1;
    } else if (!violations.empty()) {
        // Each is also a [host] line: a call the real host would not allow.
        steps.Fail(fmt::format("{} host violation(s), the first: {}", violations.size(),
                               violations.front()));
        status = 1;
    } else {
        steps.Done();
    }
    stub.Stop();
    std::error_code ec;
    // Cleanup errors are ignored and do not change the result.
    fs::remove_all(work, ec);

    if (!options.interactive) {
        fmt::print(out, "\n{}{}\n", steps.Summary(),
                   status == 0 && !steps.Failed() ? "demo: every step passed"
                                                  : "demo: a step failed (see above)");
        std::fflush(out);
    }
    // A step failed inside a helper counts even when its caller returned 0.
    return status == 0 && !steps.Failed() ? 0 : 1;
}
