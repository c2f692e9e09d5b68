// zevra-replay-stub: the replay-hosting stand-in on 127.0.0.1, serving the
// replay files of a folder, for trying the plugin by hand.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "ReplayHostStub.h"

namespace {

// Printed for any unknown option and for an option given as the last argument with no value after
// it; "--help" lands in the same branch.
const char kUsage[] =
    "usage: zevra-replay-stub --folder DIR [--port N] [--mode normal|slow|chunked|error|stall]\n"
    "                         [--status CODE]\n"
    "Answers POST /dl/replay/<id>?token=... with DIR/<id>.replay, 404 for other ids.\n"
    "  --port N      port on 127.0.0.1 (default 0: any free port, printed at start)\n"
    "  --mode slow   the body in small pieces; chunked: no total size;\n"
    "                error: every request gets --status (default 500);\n"
    "                stall: half the body, then nothing until the stub stops\n"
    "Stops on SIGINT or SIGTERM.\n";

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    std::string mode = "normal";
    long port = 0;
    int status = 500;
    // Each recognised option consumes the next argument as its value, so "--port" as the final
    // argument falls through to the usage branch instead.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--folder" && hasValue)
            folder = argv[++i];
        else if (arg == "--port" && hasValue)
            port = std::strtol(argv[++i], nullptr, 10);
        else if (arg == "--mode" && hasValue)
            mode = argv[++i];
        else if (arg == "--status" && hasValue)
            status = std::atoi(argv[++i]);
        else {
            std::cerr << kUsage;
            // "--help" matches no option, so it ends here too but exits 0; everything else that
            // lands here exits 2.
            return arg == "--help" ? 0 : 2;
        }
    }
    using Mode = standin::ReplayHostStub::Mode;
    Mode chosen;
    if (mode == "normal")
        chosen = Mode::Normal;
    else if (mode == "slow")
        chosen = Mode::Slow;
    else if (mode == "chunked")
        chosen = Mode::Chunked;
    else if (mode == "error")
        chosen = Mode::ErrorStatus;
    else if (mode == "stall")
        chosen = Mode::Stall;
    else {
        std::cerr << "unknown mode: " << mode << "\n" << kUsage;
        return 2;
    }
    // The port is parsed as a long and checked here, before the cast to uint16_t, so 70000 or -1
    // is refused rather than wrapped to another port.
    if (folder.empty() || port < 0 || port > 65535) {
        std::cerr << kUsage;
        return 2;
    }

    // SIGINT and SIGTERM are blocked before the stub starts its threads, which inherit this mask,
    // so either signal stays pending for sigwait below instead of ending the process.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        standin::ReplayHostStub stub(static_cast<std::uint16_t>(port));
        stub.ServeFolder(folder);
        stub.SetMode(chosen);
        stub.SetErrorStatus(status);
        std::cout << "replay host stub on " << stub.BaseUrl() << ", serving " << folder
                  << std::endl;
        int signal = 0;
        // Blocks until SIGINT or SIGTERM arrives. Leaving the try block then destroys the stub.
        sigwait(&stopSignals, &signal);
    } catch (const std::exception& e) {
        // Anything the stub's setup throws is reported here, with status 1.
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
