#pragma once

// Plain value types the host passes to and from the canvas.
struct Vector2 {
    int X = 0;
    int Y = 0;
};

struct Vector2F {
    float X = 0.0f;
    float Y = 0.0f;
};

// Red, green, blue, alpha.
struct LinearColor {
    float R = 0.0f;
    float G = 0.0f;
    float B = 0.0f;
    float A = 0.0f;
};
