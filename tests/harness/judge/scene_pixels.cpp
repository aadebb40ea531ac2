#include "judge/scene_pixels.h"

#include <algorithm>

namespace harness {

bool isScenePixel(const Rgb& p)
{
    // Every lit pixel has blue above red and green by the blue light's
    // ambient share (some 40 levels, a little less after a 16-bit display's
    // rounding). White and the greys of a frame caught between a resize and
    // its repaint have all three about equal, and are not the scene.
    return p.isBlack() || (p.b > 50 && p.b >= p.r + 16 && p.b >= p.g + 16);
}

bool isWrongScenePixel(const Rgb& p)
{
    // The greys of toolkits and decorations keep their channels within a
    // few levels of each other; a colour is what they never are.
    const int spread = std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b});
    return !isScenePixel(p) && spread >= 24;
}

std::string firstWrongScenePixel(const Image& image)
{
    const auto wrong = std::find_if(image.pixels.begin(), image.pixels.end(), isWrongScenePixel);
    if (wrong == image.pixels.end() || image.width <= 0)
        return "";
    const long at = wrong - image.pixels.begin();
    return "at (" + std::to_string(at % image.width) + ", " + std::to_string(at / image.width) +
           "): " + std::to_string(wrong->r) + "," + std::to_string(wrong->g) + "," +
           std::to_string(wrong->b);
}

} // namespace harness
