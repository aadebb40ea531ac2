/*
 * Judges images of the scene by their pixels and by the measured place and size of the sphere, and
 * judges how the process exits. The expected radius comes from the camera's geometry and scales
 * with each side of the image separately, so a stretched window expects an ellipse.
 */
#include "scene_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace support {

double outlineShare()
{
    // A unit sphere at distance d has an outline slope of 1 / sqrt(d * d - 1); with d * d = 12
    // that is about 0.30.
    return 1 / std::sqrt(11.0);
}

void expectSceneFillsImage(const Image& image)
{
    ASSERT_GT(image.width, 0);
    long foreign = 0;
    for (const auto& pixel : image.pixels)
        foreign += isScenePixel(pixel) ? 0 : 1;
    EXPECT_EQ(foreign, 0) << "pixels not drawn by the scene in a " << image.width << "x"
                          << image.height << " client area";
    const auto sphere = findSphere(image);
    ASSERT_TRUE(sphere.found);
    const double share = outlineShare();
    EXPECT_NEAR(sphere.centreX, image.width / 2.0, 2.0 + image.width * 0.01);
    EXPECT_NEAR(sphere.centreY, image.height / 2.0, 2.0 + image.height * 0.01);
    // The 10-slice mesh sits inside the true sphere, so its outline falls
    // a little short of the ideal radius, never beyond it.
    EXPECT_GT(sphere.radiusX, 0.90 * share * image.width / 2 - 1.5);
    // At a width of 600 the ideal radius is about 90.5, so roughly 79.9 to 92.0 passes.
    EXPECT_LT(sphere.radiusX, share * image.width / 2 + 1.5);
    EXPECT_GT(sphere.radiusY, 0.90 * share * image.height / 2 - 1.5);
    EXPECT_LT(sphere.radiusY, share * image.height / 2 + 1.5);
}

ImageDifference compareImages(const Image& a, const Image& b, int tolerance)
{
    ImageDifference difference;
    // Pixels are paired by index, which matches positions only where both widths are equal.
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
        const auto& p = a.pixels[i];
        const auto& q = b.pixels[i];
        const int diff = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        difference.worst = std::max(difference.worst, diff);
        // A difference equal to the tolerance is no stray, though it still counts towards the
        // worst.
        difference.strays += diff > tolerance ? 1 : 0;
    }
    return difference;
}

void expectCleanExit(AppSession& app, std::chrono::milliseconds within)
{
    const auto code = app.process().waitExit(within);
    // Stops here while the process still runs, as there is no exit code to read.
    ASSERT_TRUE(code.has_value()) << "still running " << within.count() << " ms after the close";
    EXPECT_EQ(*code, 0) << app.process().errorOutput();
}

} // namespace support
