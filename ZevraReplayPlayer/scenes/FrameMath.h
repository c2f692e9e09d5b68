#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

// Seconds typed in the console can be anything, NaN and infinities included;
// these conversions never overflow.
namespace scenes {

constexpr float kFramesPerSecond = 30.0f;

inline int32_t SaturateToInt32(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Truncates toward zero; NaN gives 0, out-of-range values the nearest bound.
inline int32_t TruncateToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483649.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Seconds to frames: the product in single precision, truncated toward zero.
inline int32_t SecondsToFrames(float seconds) {
    return TruncateToInt32(static_cast<double>(seconds * kFramesPerSecond));
}

// frame + offset, computed wide and clamped to the int32 range.
inline int32_t AddFrames(int32_t frame, int32_t offset) {
    return SaturateToInt32(static_cast<int64_t>(frame) + static_cast<int64_t>(offset));
}

}  // namespace scenes
