// Reading the web app's scene list: counts, conversions and read errors.
#include <gtest/gtest.h>

#include <limits>

#include "scenes/SceneList.h"

namespace {

using nlohmann::json;

// Counts follow the JSON value's size: null and an empty array or object hold no scenes, an object
// counts its members, and any other single value counts as one scene.
TEST(SceneList, CountsAndEmptiness) {
    struct Case {
        const char* list;
        int32_t count;
        bool empty;
    };
    const Case cases[] = {
        {"null", 0, true},       {"[]", 0, true},  {"{}", 0, true},        {"[{},{},{}]", 3, false},
        {"{\"a\":1}", 1, false}, {"42", 1, false}, {"\"text\"", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        json list = json::parse(c.list);
        EXPECT_EQ(scenes::SceneCount(list), c.count);
        EXPECT_EQ(scenes::SceneListEmpty(list), c.empty);
    }
}

TEST(SceneList, FrameConversions) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        const char* scene;
        int32_t frame;
    };
    // Fractions truncate toward zero (1234.9 to 1234, −1.5 to −1), booleans give 1 and 0, integers
    // wider than 32 bits keep their low bits (4294967297 is 2^32 + 1, giving 1), and doubles past
    // the int32_t range clamp to its ends.
    const Case cases[] = {
        {R"({"frame":900})", 900},
        {R"({"frame":1234.9})", 1234},
        {R"({"frame":-1.5})", -1},
        {R"({"frame":true})", 1},
        {R"({"frame":false})", 0},
        {R"({"frame":4294967297})", 1},             // the low 32 bits
        {R"({"frame":18446744073709551615})", -1},  // an unsigned 64-bit value
        {R"({"frame":1e300})", kMax},               // saturates instead of overflowing
        {R"({"frame":-1e300})", kMin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        EXPECT_EQ(scenes::SceneFrame(json::parse(c.scene)), c.frame);
    }
}

// Read errors surface as the JSON library's exceptions, whose what() puts an id prefix before the
// message, so the cases match by substring.
TEST(SceneList, ReadErrorsCarryTheLibraryMessages) {
    struct Case {
        const char* list;
        const char* member;  // read from scene 0
        const char* message;
    };
    // Each case pairs a list with the member read from its scene 0; the last list is an object,
    // which counts as one scene yet cannot be indexed by number.
    const Case cases[] = {
        {R"([{"frame":"1234"}])", "frame", "type must be number, but is string"},
        {R"([{"frame":[1]}])", "frame", "type must be number, but is array"},
        {R"([{}])", "frame", "type must be number, but is null"},
        {R"([{"player":7}])", "player", "type must be string, but is number"},
        {R"([{"frame":1}])", "player", "type must be string, but is null"},
        {R"([{"name":true}])", "name", "type must be string, but is boolean"},
        {R"([[1,2]])", "frame", "cannot use operator[] with a string argument with array"},
        {R"(["scene"])", "time", "cannot use operator[] with a string argument with string"},
        {R"({"frame":1})", "frame", "cannot use operator[] with a numeric argument with object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        json list = json::parse(c.list);
        // Every list counts at least one scene, so index 0 is in range and any throw comes from
        // the kind of value read.
        ASSERT_GT(scenes::SceneCount(list), 0);
        try {
            const json& scene = scenes::SceneAt(list, 0);
            if (std::string(c.member) == "frame") {
                scenes::SceneFrame(scene);
            } else {
                scenes::SceneText(scene, c.member);
            }
            // Reached only when the read returned without throwing.
            ADD_FAILURE() << "no error";
        } catch (const json::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(SceneList, TextsAreReadUnchanged) {
    json scene = json::parse(R"({"player":" Zen's ","time":"1:23","name":"100% save"})");
    // Leading and trailing spaces and punctuation come back as stored, with no trimming.
    EXPECT_EQ(scenes::SceneText(scene, "player"), " Zen's ");
    EXPECT_EQ(scenes::SceneText(scene, "name"), "100% save");
}

}  // namespace
