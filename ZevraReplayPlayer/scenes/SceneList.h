#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

// Reads of the scene list the web app sends: a JSON array of objects with
// "frame", "player", "time" and "name". A read of the wrong kind throws the
// JSON library's type_error with the library's own message.
namespace scenes {

// null counts 0, an array or object its elements, anything else 1.
int32_t SceneCount(const nlohmann::json& list);
// null and an array or object without elements are empty.
bool SceneListEmpty(const nlohmann::json& list);
// Scene index, after the caller tested 0 <= index < SceneCount.
const nlohmann::json& SceneAt(const nlohmann::json& list, int32_t index);
// "frame" as int32: integers by their low 32 bits, floating point truncated
// toward zero (saturating at the int32 range), booleans as 1 and 0.
int32_t SceneFrame(const nlohmann::json& scene);
// A string member ("player", "time", "name"); anything else throws.
std::string SceneText(const nlohmann::json& scene, const char* key);

}  // namespace scenes
