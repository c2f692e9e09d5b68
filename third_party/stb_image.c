/* stb_image's implementation, compiled apart from our code (its own
   warnings are not ours to fix). PNG only. */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
