// The arm64 build, run under qemu, against this machine's own build: the
// same libraries' arm64 builds and the same software rasteriser must give
// the same picture, pixel for pixel, as started and after resizes.
#include "app_session.h"
#include "program_command.h"
#include "scene_checks.h"
#include "virtual_display.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

struct Size {
    int width, height;
};

// What the program shows as started, then at each size in turn.
std::vector<support::Image> imagesOf(const std::vector<std::string>& command,
                                     const std::vector<Size>& sizes)
{
    support::DisplayOptions options;
    options.windowManager = true;
    support::VirtualDisplay display(options);
    support::AppSession app(command, display.name());
    EXPECT_TRUE(app.waitForFirstFrame(60s)) << app.process().errorOutput();
    std::vector<support::Image> images{app.settledImage(support::AppSession::Shows::Sphere, 60s)};
    for (const auto [width, height] : sizes) {
        app.x().resize(app.window(), width, height);
        support::waitFor(
            [&] {
                const auto area = app.clientArea();
                return area.width == width && area.height == height;
            },
            60s);
        images.push_back(app.settledImage(support::AppSession::Shows::Sphere, 60s));
    }
    app.x().closeViaWindowManager(app.window());
    support::expectCleanExit(app, 60s);
    return images;
}

TEST(AgainstThisMachinesBuild, ShowsTheSameImagesAsStartedAndResized)
{
    const std::vector<Size> sizes = {{700, 400}, {300, 520}, {1000, 1000}};
    const auto native = imagesOf({NATIVE_EXE}, sizes);
    const auto arm64 = imagesOf(support::programCommand(OPENGL_TEST_EXE), sizes);
    ASSERT_EQ(arm64.size(), native.size());
    for (size_t i = 0; i < native.size(); ++i) {
        SCOPED_TRACE(i == 0 ? std::string("as started")
                            : std::to_string(sizes[i - 1].width) + "x" +
                                  std::to_string(sizes[i - 1].height));
        support::expectSameImage(arm64[i], native[i], "arm64-vs-native");
    }
}

} // namespace
