// Assertions about what the scene should look like, shared by the tests
// that watch the real program.
#pragma once

#include "app_session.h"
#include "image.h"

#include <chrono>

namespace support {

// The outline radius, as a share of half the canvas side, of a unit sphere
// seen from sqrt(12) away through a 90-degree frustum.
double outlineShare();

// Every pixel of the client area comes from the scene, and the sphere sits
// in the middle with the size the fixed camera gives it, stretched along
// the longer side.
void expectSceneFillsImage(const Image& image);

// How two images of the same size differ: pixels whose largest channel
// difference exceeds a tolerance, and the largest difference seen.
struct ImageDifference {
    long strays = 0;
    int worst = 0;
    // The same scene, allowing a few pixels on the outline, where two
    // rasterisers (or two GLU implementations) round differently.
    bool sameScene(const Image& image) const
    {
        return strays <= static_cast<long>(image.pixels.size() / 2000);
    }
};
ImageDifference compareImages(const Image& a, const Image& b, int tolerance);

// The process ends within `within` with exit code 0.
void expectCleanExit(AppSession& app, std::chrono::milliseconds within = std::chrono::seconds(20));

} // namespace support
