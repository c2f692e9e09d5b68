// ZevraReplayPlayer.dll as the host on Windows sees it: loaded with
// LoadLibrary, its record found with GetProcAddress, its version resource.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/OrvikModPlugin.h"

namespace {

// ZEVRA_PLUGIN_PATH comes from the build; going through std::filesystem::path gives the wide
// string that LoadLibraryW and the version functions take.
std::wstring PluginPath() { return std::filesystem::path(ZEVRA_PLUGIN_PATH).wstring(); }

// Casts any function pointer to void*, so the record's typed entry points and the FARPROC from
// GetProcAddress can be compared with EXPECT_EQ.
template <typename T>
void* Address(T function) {
    return reinterpret_cast<void*>(function);
}

TEST(PluginDll, LoadLibraryFindsTheRecordAndItsEntryPoints) {
    HMODULE module = LoadLibraryW(PluginPath().c_str());
    ASSERT_NE(module, nullptr) << "LoadLibrary failed with " << GetLastError();
    // "exports" is a data export: GetProcAddress returns the address of the record itself, which
    // is only reinterpreted here and never called.
    auto* info = reinterpret_cast<const OrvikMod::PluginInfo*>(GetProcAddress(module, "exports"));
    ASSERT_NE(info, nullptr);

    // The record is data inside the plugin's own image.
    HMODULE owner = nullptr;
    // FROM_ADDRESS looks up the module that contains the pointer; UNCHANGED_REFCOUNT leaves the
    // reference count as it was, so the single FreeLibrary at the end still balances the one
    // LoadLibraryW.
    ASSERT_TRUE(GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(info), &owner));
    EXPECT_EQ(owner, module);

    EXPECT_EQ(info->hostApiVersion, 95);
    EXPECT_STREQ(info->pluginClass, "ZevraReplayPlayer");
    EXPECT_STREQ(info->displayName, "ZevraReplayPlayer");
    EXPECT_STREQ(info->versionText, "1.2.0.392");
    EXPECT_EQ(info->typeFlags, 1);
    EXPECT_NE(std::strstr(info->sourceFile, "ZevraReplayPlayer.cpp"), nullptr);
    // The record's entry points must be the same addresses as the exports named getPlugin and
    // deleteMe.
    EXPECT_EQ(Address(info->createFunc), Address(GetProcAddress(module, "getPlugin")));
    EXPECT_EQ(Address(info->destroyFunc), Address(GetProcAddress(module, "deleteMe")));

    // createFunc, then destroyFunc, as the host does around a session.
    using PluginPtr = std::shared_ptr<OrvikMod::Plugin::OrvikModPlugin>;
    // createFunc hands back an untyped pointer to a shared_ptr the plugin keeps; destroyFunc takes
    // no argument, so the check after it reads that same shared_ptr to see it emptied.
    auto* created = static_cast<PluginPtr*>(info->createFunc());
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(*created);
    info->destroyFunc();
    EXPECT_FALSE(*created);
    EXPECT_TRUE(FreeLibrary(module));
}

// The version resource, read back as Explorer and the host read it.
class VersionResource : public ::testing::Test {
protected:
    void SetUp() override {
        DWORD ignored = 0;
        // The first call only measures the resource; a size of zero means the DLL has none, and
        // the ASSERT in SetUp stops the test before anything reads data.
        DWORD size = GetFileVersionInfoSizeW(PluginPath().c_str(), &ignored);
        ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
        data.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(PluginPath().c_str(), 0, size, data.data()));
    }

    // Looks a string up under the first language and code page pair of the translation table; the
    // angle-bracket markers returned on failure make EXPECT_EQ print what went wrong instead of
    // reading a null pointer.
    std::wstring Text(const std::wstring& key) {
        struct Translation {
            WORD language;
            WORD codePage;
        };
        Translation* translations = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                            reinterpret_cast<void**>(&translations), &length) ||
            length < sizeof(Translation)) {
            return L"<no translation>";
        }
        wchar_t block[64];
        // Each WORD becomes four lowercase hex digits, so the path is 25 characters plus the
        // terminator.
        swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translations[0].language,
                 translations[0].codePage);
        wchar_t* value = nullptr;
        if (!VerQueryValueW(data.data(), (block + key).c_str(), reinterpret_cast<void**>(&value),
                            &length) ||
            length == 0) {
            return L"<missing>";
        }
        return std::wstring(value);
    }

    std::vector<unsigned char> data;
};

TEST_F(VersionResource, FileAndProductVersionAre1_2_0_392) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root path, a single backslash, yields the fixed VS_FIXEDFILEINFO block rather than a
    // string.
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each version word holds two 16-bit parts, high part first: 1.2 packs as (1 << 16) | 2 =
    // 65538, and 0.392 as 392.
    EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 2u);
    EXPECT_EQ(fixed->dwFileVersionLS, (0u << 16) | 392u);
    EXPECT_EQ(fixed->dwProductVersionMS, (1u << 16) | 2u);
    EXPECT_EQ(fixed->dwProductVersionLS, (0u << 16) | 392u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_F(VersionResource, TextsNameTheLibraryAndItsVersion) {
    const struct {
        const wchar_t* key;
        const wchar_t* value;
    } expected[] = {
        {L"InternalName", L"ZevraReplayPlayer.dll"},
        {L"OriginalFilename", L"ZevraReplayPlayer.dll"},
        {L"FileVersion", L"1.2.0.392"},
        {L"ProductVersion", L"1.2.0.392"},
    };
    for (const auto& entry : expected) {
        EXPECT_EQ(Text(entry.key), entry.value) << std::filesystem::path(entry.key).string();
    }
}

}  // namespace
