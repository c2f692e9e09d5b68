/*
 * Turns the web app's scene list into counts, entries, frames and text. SceneFrame and SceneText
 * look fields up through Member, and every read of the wrong kind throws the JSON library's own
 * error, which callers catch.
 */
#include "SceneList.h"

#include "FrameMath.h"

namespace scenes {
namespace {

// A missing member reads as null; a scene that is not an object throws the
// library's operator[] error.
const nlohmann::json& Member(const nlohmann::json& scene, const char* key) {
    // Member returns a reference, so a missing key needs a value that outlives the call; a local
    // would dangle.
    static const nlohmann::json null;
    if (!scene.is_object()) return scene[key];
    auto it = scene.find(key);
    return it == scene.end() ? null : *it;
}

}  // namespace

int32_t SceneCount(const nlohmann::json& list) {
    if (list.is_null()) return 0;
    if (list.is_array() || list.is_object())
        return SaturateToInt32(static_cast<int64_t>(list.size()));
    return 1;
}

// A string or number is not empty, matching the count of 1 that SceneCount gives it.
bool SceneListEmpty(const nlohmann::json& list) { return list.empty(); }

const nlohmann::json& SceneAt(const nlohmann::json& list, int32_t index) {
    // On a list that is not an array, const operator[] throws the library's type_error.
    return list[static_cast<std::size_t>(index)];
}

int32_t SceneFrame(const nlohmann::json& scene) {
    const nlohmann::json& frame = Member(scene, "frame");
    switch (frame.type()) {
        case nlohmann::json::value_t::number_integer:
            // Only the low 32 bits are kept: 4294967297 (2^32 + 1) gives 1, and -1 stays -1.
            return static_cast<int32_t>(static_cast<uint32_t>(frame.get<int64_t>()));
        case nlohmann::json::value_t::number_unsigned:
            return static_cast<int32_t>(static_cast<uint32_t>(frame.get<uint64_t>()));
        case nlohmann::json::value_t::number_float:
            // For example, 1e12 saturates to 2147483647, and -2.7 truncates to -2.
            return TruncateToInt32(frame.get<double>());
        case nlohmann::json::value_t::boolean:
            return frame.get<bool>() ? 1 : 0;
        default:
            return frame.get<int32_t>();  // throws "type must be number, but is ..."
    }
}

std::string SceneText(const nlohmann::json& scene, const char* key) {
    return Member(scene, key).get<std::string>();
}

}  // namespace scenes
