// Loading the plugin library the way the host does, and the plugin object's
// lifetime.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "standin/SharedLibrary.h"
#include "support/HostFixture.h"

namespace {

using PluginPtr = std::shared_ptr<OrvikMod::Plugin::OrvikModPlugin>;

// The library opened by hand, without a host.
class RawLibrary {
public:
    // The member error is declared before library_, so it is already constructed when Open writes
    // a failure message into it; Loaded() then tells whether that open succeeded.
    RawLibrary() : library_(standin::SharedLibrary::Open(ZEVRA_PLUGIN_PATH, &error)) {}
    const OrvikMod::PluginInfo* Info() const {
        // Looks up the exported symbol "exports" and reads it as the plugin's descriptor record;
        // the tests compare the result with null before they read any field.
        return static_cast<const OrvikMod::PluginInfo*>(library_.Find("exports"));
    }
    void* Find(const char* name) const { return library_.Find(name); }
    // The library handle's bool conversion is the only test of whether Open succeeded; error holds
    // the reason when it did not.
    bool Loaded() const { return static_cast<bool>(library_); }
    std::string error;

private:
    standin::SharedLibrary library_;
};

// Lets a test change the library's read-only record in memory.
bool MakeWritable(void* address, std::size_t size) {
#ifdef _WIN32
    // VirtualProtect must be given somewhere to store the old protection, even though nothing here
    // reads it back.
    DWORD previous = 0;
    // A nonzero return means success, so the result is turned into true or false here.
    return VirtualProtect(address, size, PAGE_READWRITE, &previous) != 0;
#else
    // mprotect needs a page-aligned start, so the address is rounded down to a 4096-byte boundary
    // while the end stays at address plus size. Example: address 0x12345678 with size 48 gives
    // start 0x12345000 and a length of 0x6A8, which covers the record.
    auto start = reinterpret_cast<std::uintptr_t>(address) & ~std::uintptr_t{4095};
    auto end = reinterpret_cast<std::uintptr_t>(address) + size;
    return mprotect(reinterpret_cast<void*>(start), end - start, PROT_READ | PROT_WRITE) == 0;
#endif
}

// Whether the address lies in memory the process has mapped.
bool IsMapped(const void* address) {
#ifdef _WIN32
    MEMORY_BASIC_INFORMATION info{};
    // A zero return means the query failed; any state other than MEM_FREE, whether reserved or
    // committed, counts as mapped.
    return VirtualQuery(address, &info, sizeof info) != 0 && info.State != MEM_FREE;
#else
    // Each line of /proc/self/maps begins with "begin-end" in hex; the range is half-open, so the
    // end address itself belongs to the next region.
    const auto where = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream range(line);
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        // The dash is read into its own char so that the second hex number can follow it. A line
        // that fails to parse leaves both bounds at 0, which no address can fall inside.
        range >> std::hex >> begin >> dash >> end;
        if (where >= begin && where < end) return true;
    }
    return false;
#endif
}

// Checks each field of the exported record against the expected plugin description, and checks
// that the two function pointers are the exported getPlugin and deleteMe.
TEST(PluginLibrary, ExportsDescribeThePlugin) {
    RawLibrary library;
    ASSERT_TRUE(library.Loaded()) << library.error;
    const OrvikMod::PluginInfo* info = library.Info();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->hostApiVersion, 95);
    EXPECT_STREQ(info->pluginClass, "ZevraReplayPlayer");
    EXPECT_STREQ(info->displayName, "ZevraReplayPlayer");
    EXPECT_STREQ(info->versionText, "1.2.0.392");
    EXPECT_EQ(info->typeFlags, 1);
    EXPECT_NE(std::strstr(info->sourceFile, "ZevraReplayPlayer.cpp"), nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(info->createFunc), library.Find("getPlugin"));
    EXPECT_EQ(reinterpret_cast<void*>(info->destroyFunc), library.Find("deleteMe"));
    // The padding the host reads past is zero.
    const auto* bytes = reinterpret_cast<const unsigned char*>(info);
    // Only these listed byte offsets are checked; the offset is streamed with each failure so the
    // report names the byte that is not zero.
    for (int offset : {4, 5, 6, 7, 44, 45, 46, 47}) EXPECT_EQ(bytes[offset], 0) << offset;
}

// createFunc returns the address of a shared_ptr held by the library. The same address twice, with
// a use count of 1, shows there is one object, and the count dropping to 0 after destroyFunc shows
// the library's pointer was emptied.
TEST(PluginLibrary, GetPluginTwiceGivesOneObject) {
    RawLibrary library;
    const OrvikMod::PluginInfo* info = library.Info();
    void* first = info->createFunc();
    void* second = info->createFunc();
    EXPECT_EQ(first, second);
    auto* shared = static_cast<PluginPtr*>(first);
    EXPECT_EQ(shared->use_count(), 1);
    info->destroyFunc();
    EXPECT_EQ(shared->use_count(), 0);
}

// destroyFunc works when no object exists and when called twice in a row; the object can still be
// created afterwards and is released again.
TEST(PluginLibrary, DeleteMeWithoutObjectDoesNothing) {
    RawLibrary library;
    const OrvikMod::PluginInfo* info = library.Info();
    info->destroyFunc();
    info->destroyFunc();
    auto* shared = static_cast<PluginPtr*>(info->createFunc());
    EXPECT_TRUE(*shared);
    info->destroyFunc();
    info->destroyFunc();
    EXPECT_FALSE(*shared);
}

// The host's own shared_ptr copy outlives destroyFunc, and the weak_ptr expires only once that
// copy is reset, so destroyFunc drops only the library's reference.
TEST(PluginLibrary, HostCopyKeepsObjectAlivePastDeleteMe) {
    RawLibrary library;
    const OrvikMod::PluginInfo* info = library.Info();
    PluginPtr hostCopy = *static_cast<PluginPtr*>(info->createFunc());
    std::weak_ptr<OrvikMod::Plugin::OrvikModPlugin> watch = hostCopy;
    info->destroyFunc();
    EXPECT_FALSE(watch.expired());
    hostCopy.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(PluginLibrary, HostRefusesAnotherApiVersion) {
    // A copy of the library whose record claims another host API build.
    auto folder = MakeScratchFolder("zevra-api");
    // The copy keeps the built library's extension so it opens the same way as the original file
    // does.
    auto copy =
        folder / ("OtherApi" + std::filesystem::path(ZEVRA_PLUGIN_PATH).extension().string());
    std::filesystem::copy_file(ZEVRA_PLUGIN_PATH, copy);
    {
        std::string openError;
        standin::SharedLibrary library = standin::SharedLibrary::Open(copy, &openError);
        ASSERT_TRUE(library) << openError;
        auto* info = static_cast<OrvikMod::PluginInfo*>(library.Find("exports"));
        ASSERT_NE(info, nullptr);
        // The record is read-only data; the copy is ours to change in memory.
        ASSERT_TRUE(MakeWritable(info, sizeof *info));
        // The record now claims 94 instead of the 95 checked above, and the load must fail with an
        // error naming that value.
        info->hostApiVersion = 94;
        standin::StandinHost host({folder, false});
        std::string error;
        auto loaded = standin::LoadedPlugin::Load(host, copy, &error);
        EXPECT_FALSE(loaded);
        EXPECT_NE(error.find("host API 94"), std::string::npos) << error;
    }
    std::filesystem::remove_all(folder);
}

TEST(PluginLibrary, HostReportsALibraryItCannotOpen) {
    auto folder = MakeScratchFolder("zevra-bad");
    {
        std::ofstream(folder / "NotALibrary.dll") << "not a library";
        standin::StandinHost host({folder, false});
        // A missing file and a file that is not a library both end in the same "cannot open plugin
        // library" error.
        for (const auto& path : {folder / "Missing.dll", folder / "NotALibrary.dll"}) {
            SCOPED_TRACE(path.string());
            std::string error;
            EXPECT_FALSE(standin::LoadedPlugin::Load(host, path, &error));
            EXPECT_NE(error.find("cannot open plugin library"), std::string::npos) << error;
        }
    }
    std::filesystem::remove_all(folder);
}

class LoadedPluginTest : public HostFixture {};

TEST_F(LoadedPluginTest, RegistersVariablesWithTheirArguments) {
    struct Expected {
        const char* name;
        const char* value;
        const char* description;
        bool hasMin;
        float min;
        bool hasMax;
        float max;
    };
    const Expected expected[] = {
        {"zevra_menu", "0", "display menu", true, 0.0f, true, 1.0f},
        {"zevra_autoplay", "1", "autoplay replay", true, 0.0f, true, 1.0f},
        {"zevra_presec", "5.0", "playing seconds before target", false, 0.0f, false, 0.0f},
        {"zevra_postsec", "5.0", "playing seconds after target", false, 0.0f, false, 0.0f},
    };
    auto registrations = host->CvarRegistrations();
    // ASSERT_GE allows more registrations after these four; only the first four, in this order,
    // are compared, and none of them is saved to the config.
    ASSERT_GE(registrations.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        const auto& r = registrations[i];
        EXPECT_EQ(r.name, expected[i].name);
        EXPECT_EQ(r.defaultValue, expected[i].value);
        EXPECT_EQ(r.description, expected[i].description);
        EXPECT_TRUE(r.searchable);
        EXPECT_EQ(r.hasMin, expected[i].hasMin);
        EXPECT_EQ(r.min, expected[i].min);
        EXPECT_EQ(r.hasMax, expected[i].hasMax);
        EXPECT_EQ(r.max, expected[i].max);
        EXPECT_FALSE(r.saveToCfg);
    }
    // Read as the game's console would, on the game thread.
    standin::StandinHost::GameThreadScope onGameThread;
    auto console = host->MakeConsole();
    EXPECT_FALSE(console->getCvar("zevra_menu").getBoolValue());
    EXPECT_TRUE(console->getCvar("zevra_autoplay").getBoolValue());
    EXPECT_EQ(console->getCvar("zevra_presec").getFloatValue(), 5.0f);
    EXPECT_EQ(console->getCvar("zevra_postsec").getFloatValue(), 5.0f);
}

TEST_F(LoadedPluginTest, RegistersCommandsAndHooksInOrder) {
    std::vector<std::string> names;
    for (const auto& n : host->NotifierRegistrations()) {
        names.push_back(n.name);
        EXPECT_EQ(n.description, "");
        EXPECT_EQ(n.permissions, 0);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"PreviousReplay", "PreviousScene", "NextScene",
                                               "NextReplay", "SkipToTarget"}));
    EXPECT_EQ(host->HookedEvents(),
              (std::vector<std::string>{"Function TAGame.Replay_TA.Tick",
                                        "Function Engine.GameViewportClient.Tick",
                                        "Function TAGame.GFxHUD_Replay_TA.HandleReplayStarted",
                                        "Function TAGame.GFxData_MainMenu_TA.MainMenuAdded"}));
    // Across the three kinds, as one sequence: every variable (our own
    // address and server ones among them) before the hooks, the hooks before
    // the commands.
    std::vector<std::string> runs;
    for (const std::string& entry : host->RegistrationOrder()) {
        // Each entry's kind is its text before the first space; consecutive entries of the same
        // kind collapse into one run. Example: "variable a", "variable b", "hook x", "command y"
        // gives three runs, while a variable registered after a hook would add a fourth run and
        // fail the check.
        const std::string kind = entry.substr(0, entry.find(' '));
        if (runs.empty() || runs.back() != kind) runs.push_back(kind);
    }
    EXPECT_EQ(runs, (std::vector<std::string>{"variable", "hook", "command"}));
}

// With the window shown, unloading hides it by sending "togglemenu zevra" exactly once.
TEST_F(LoadedPluginTest, UnloadWithWindowShownHidesItOnce) {
    Console("togglemenu zevra");
    ASSERT_TRUE(host->IsWindowShown());
    plugin->Unload();
    EXPECT_EQ(CountCommands("togglemenu zevra"), 1u);
    EXPECT_FALSE(host->IsWindowShown());
}

TEST_F(LoadedPluginTest, UnloadUnmapsTheLibrary) {
#ifdef __SANITIZE_THREAD__
    // Under ThreadSanitizer the closed library stays mapped; the other
    // builds check this.
    GTEST_SKIP() << "a closed library stays mapped under ThreadSanitizer";
#endif
    // The plugin's code and its read-only record.
    const void* code = reinterpret_cast<const void*>(plugin->Info().createFunc);
    const void* record = &plugin->Info();
    ASSERT_TRUE(IsMapped(code));
    ASSERT_TRUE(IsMapped(record));
    plugin->Unload();
    EXPECT_FALSE(IsMapped(code));
    EXPECT_FALSE(IsMapped(record));
}

// With the window hidden, unloading sends no command to the host at all.
TEST_F(LoadedPluginTest, UnloadWithWindowHiddenExecutesNothing) {
    plugin->Unload();
    EXPECT_TRUE(host->PluginCommands().empty());
}

TEST_F(LoadedPluginTest, ConsoleVariablesAcceptValuesOutsideTheSliderRange) {
    Console("zevra_presec -3.5");
    Console("zevra_postsec 40");
    // 7 is past the autoplay switch's maximum of 1, while the two seconds variables have no limits
    // and keep the values written to them.
    Console("zevra_autoplay 7");
    standin::StandinHost::GameThreadScope onGameThread;
    auto console = host->MakeConsole();
    EXPECT_EQ(console->getCvar("zevra_presec").getFloatValue(), -3.5f);
    EXPECT_EQ(console->getCvar("zevra_postsec").getFloatValue(), 40.0f);
    // The autoplay switch has limits 0 and 1.
    EXPECT_EQ(console->getCvar("zevra_autoplay").getStringValue(), "1");
}

}  // namespace
