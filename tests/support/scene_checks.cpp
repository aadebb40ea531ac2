#include "scene_checks.h"

#include <gtest/gtest.h>

#include <cmath>

namespace support {

double outlineShare()
{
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
    EXPECT_LT(sphere.radiusX, share * image.width / 2 + 1.5);
    EXPECT_GT(sphere.radiusY, 0.90 * share * image.height / 2 - 1.5);
    EXPECT_LT(sphere.radiusY, share * image.height / 2 + 1.5);
}

void expectCleanExit(AppSession& app, std::chrono::milliseconds within)
{
    const auto code = app.process().waitExit(within);
    ASSERT_TRUE(code.has_value()) << "still running " << within.count() << " ms after the close";
    EXPECT_EQ(*code, 0) << app.process().errorOutput();
}

} // namespace support
