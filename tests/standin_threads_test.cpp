// The stand-in host's thread rules: which threads may call which service, how
// a call from the wrong one is reported, and where typed console lines run.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "standin/StandinHost.h"
#include "support/HostFixture.h"

namespace {

using standin::Callers;
using standin::StandinHost;

// SetUp registers zevra_x with the value "1" and makes a console and a game wrapper. It then
// fetches the CVarWrapper inside a GameThreadScope, because getCvar itself is allowed only on the
// game thread or a drawing pass.
class HostThreadRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = MakeScratchFolder("zevra-threads");
        host = std::make_unique<StandinHost>(StandinHost::Options{folder, false});
        host->RegisterCvar({"zevra_x", "1", "", true});
        console = host->MakeConsole();
        game = host->MakeGame();
        StandinHost::GameThreadScope onGameThread;
        cvar = console->getCvar("zevra_x");
    }
    void TearDown() override {
        host.reset();
        std::filesystem::remove_all(folder);
    }

    // Runs the call on a thread of its own: a plain one, or one running a
    // drawing pass or the game thread.
    enum class On { OtherThread, DrawingPass, GameThread };
    // The thread is joined before returning, so the call has finished and its violations are
    // recorded before the caller counts them; capturing on and call by reference relies on that
    // join.
    void CallOn(On on, const std::function<void()>& call) {
        std::thread([&] {
            if (on == On::GameThread) {
                StandinHost::GameThreadScope scope;
                call();
            } else if (on == On::DrawingPass) {
                StandinHost::DrawingPassScope scope;
                call();
            } else {
                call();
            }
        }).join();
    }

    std::filesystem::path folder;
    std::unique_ptr<StandinHost> host;
    std::shared_ptr<CVarManagerWrapper> console;
    std::shared_ptr<GameWrapper> game;
    // Built from 0 here and replaced in SetUp.
    CVarWrapper cvar{0};
};

// A GameThread service is reported from a drawing pass and from a plain thread. A
// GameThreadOrDrawing service is reported only from a plain thread. An AnyThread service is never
// reported.
TEST_F(HostThreadRulesTest, EachServiceAcceptsOnlyItsThreads) {
    const struct {
        const char* service;
        std::function<void()> call;
        Callers callers;
    } cases[] = {
        {"log", [&] { console->log("line"); }, Callers::AnyThread},
        {"getCvar", [&] { console->getCvar("zevra_x"); }, Callers::GameThreadOrDrawing},
        {"CVarWrapper::getStringValue", [&] { cvar.getStringValue(); },
         Callers::GameThreadOrDrawing},
        {"CVarWrapper::setValue", [&] { cvar.setValue(1); }, Callers::GameThreadOrDrawing},
        {"registerCvar",
         [&] { console->registerCvar("zevra_y", "0", "", true, false, 0, false, 0, false); },
         Callers::GameThreadOrDrawing},
        {"executeCommand", [&] { console->executeCommand("zevra_x", true); },
         Callers::GameThreadOrDrawing},
        {"registerNotifier",
         [&] {
             console->registerNotifier(
                 "Ping", [](std::vector<std::string>) {}, "", 0);
         },
         Callers::GameThread},
        {"HookEvent", [&] { game->HookEvent("Function X", [](std::string) {}); },
         Callers::GameThread},
        {"Execute", [&] { game->Execute([](GameWrapper*) {}); }, Callers::AnyThread},
        {"SetTimeout", [&] { game->SetTimeout([](GameWrapper*) {}, 1.0f); }, Callers::AnyThread},
        {"GetDataFolder", [&] { game->GetDataFolder(); }, Callers::AnyThread},
        {"RegisterDrawable", [&] { game->RegisterDrawable([](CanvasWrapper) {}); },
         Callers::AnyThread},
        {"UnregisterDrawables", [&] { game->UnregisterDrawables(); }, Callers::AnyThread},
        {"IsInReplay", [&] { game->IsInReplay(); }, Callers::GameThread},
        {"IsInOnlineGame", [&] { game->IsInOnlineGame(); }, Callers::GameThread},
        {"PlayReplay", [&] { game->PlayReplay(L"x.replay"); }, Callers::GameThread},
        {"GetGameEventAsReplay", [&] { game->GetGameEventAsReplay(); }, Callers::GameThread},
        {"GetCamera", [&] { game->GetCamera(); }, Callers::GameThread},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        // Each violation line starts with this prefix for the service, then names the thread.
        // reported counts this service's lines that contain the given thread text.
        const std::string prefix = std::string("thread rule broken: ") + c.service + " called on ";
        auto reported = [&](const std::string& thread) {
            int count = 0;
            for (const auto& line : host->Violations()) {
                if (line.rfind(prefix, 0) == 0 && line.find(thread) != std::string::npos) ++count;
            }
            return count;
        };
        CallOn(On::GameThread, c.call);
        // Empty thread text matches every line for this service, so a call on the game thread must
        // leave no report at all.
        EXPECT_EQ(reported(""), 0);
        CallOn(On::DrawingPass, c.call);
        EXPECT_EQ(reported("the drawing pass"), c.callers == Callers::GameThread ? 1 : 0);
        // Calling twice from the same plain thread checks that the host reports each service and
        // thread pair only once.
        CallOn(On::OtherThread, [&] {
            c.call();
            c.call();
        });
        // Once per service and thread, naming the thread.
        EXPECT_EQ(reported("(neither the game thread nor the drawing pass)"),
                  c.callers == Callers::AnyThread ? 0 : 1);
    }
    // Each is a host event too, which the runner prints as a [host] line.
    auto events = host->Events();
    // Every violation line must also appear among the host's events.
    for (const auto& line : host->Violations()) {
        EXPECT_NE(std::find(events.begin(), events.end(), line), events.end()) << line;
    }
}

// getCvar from a plain std::thread breaks the rule. EXPECT_NONFATAL_FAILURE checks that
// ExpectNoHostViolations turns this into a failure with the "[host]" prefix, and absorbs that
// failure so this test itself passes.
TEST_F(HostThreadRulesTest, AViolationFailsTheTest) {
    std::thread([&] { console->getCvar("zevra_x"); }).join();
    EXPECT_NONFATAL_FAILURE(ExpectNoHostViolations(*host), "[host] thread rule broken: getCvar");
}

TEST_F(HostThreadRulesTest, TypedConsoleLinesRunOnTheGameThreadAtTheNextTick) {
    std::vector<bool> pingOnGameThread;
    {
        // registerNotifier is allowed only on the game thread, so it is registered inside this
        // scope; otherwise the final Violations check would fail.
        StandinHost::GameThreadScope onGameThread;
        console->registerNotifier(
            "Ping",
            [&](std::vector<std::string>) {
                pingOnGameThread.push_back(StandinHost::OnGameThread());
            },
            "", 0);
    }
    // Typed lines are only queued: neither the cvar change nor the notifier runs until TickGame,
    // and the notifier then sees OnGameThread as true.
    host->TypeConsoleLine("zevra_x 2");
    host->TypeConsoleLine("Ping");
    EXPECT_EQ(host->CvarValue("zevra_x"), "1");
    EXPECT_TRUE(pingOnGameThread.empty());
    host->TickGame();
    EXPECT_EQ(host->CvarValue("zevra_x"), "2");
    EXPECT_EQ(pingOnGameThread, std::vector<bool>{true});
    EXPECT_TRUE(host->Violations().empty());
}

}  // namespace
