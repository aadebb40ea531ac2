// Another architecture's build (ARCHITECTURE), run under qemu: its program
// must show, pixel for pixel, what the oracle (the bare Xlib + GLX program) built for the
// same architecture draws under the same emulation, as started and after
// resizes. The same scene on this machine's build may differ by a few
// outline pixels (GLU's and Mesa's arithmetic on another CPU); how many is
// printed.
#include "judge/oracle.h"
#include "judge/scene_checks.h"
#include "judge/scene_judge.h"
#include "process/program_command.h"
#include "program/app_session.h"
#include "seats/virtual_display.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

struct Size {
    int width, height;
};

// What the program shows as started, then at each size in turn.
std::vector<harness::Image> imagesOf(const std::vector<std::string>& command,
                                     const std::vector<Size>& sizes)
{
    harness::DisplayOptions options;
    options.windowManager = true;
    harness::VirtualDisplay display(options);
    harness::AppSession app(command, display.display());
    EXPECT_TRUE(app.waitForFirstFrame()) << app.report();
    std::vector<harness::Image> images{harness::settledImage(app)};
    for (const auto& size : sizes) {
        app.x().resize(app.window(), size.width, size.height);
        EXPECT_TRUE(app.waitForClientSize(size.width, size.height));
        images.push_back(harness::settledImage(app));
    }
    app.x().closeViaWindowManager(app.window());
    harness::expectCleanExit(app);
    return images;
}

TEST(UnderEmulation, ShowsTheBareGlxImageAsStartedAndResized)
{
    const std::vector<Size> sizes = {{700, 400}, {300, 520}, {1000, 1000}};
    const auto emulated = imagesOf(harness::programCommand(OPENGL_TEST_EXE), sizes);
    const auto native = imagesOf({NATIVE_EXE}, sizes);
    ASSERT_EQ(emulated.size(), native.size());
    harness::Oracle oracle(harness::programCommand(ORACLE_EXE));
    for (size_t i = 0; i < emulated.size(); ++i) {
        const auto& image = emulated[i];
        const std::string size = std::to_string(image.width) + "x" + std::to_string(image.height);
        SCOPED_TRACE(i == 0 ? "as started, " + size : size);
        harness::expectSameImage(image, oracle.imageAt(image.width, image.height),
                                 ARCHITECTURE "-vs-oracle");
        if (native[i].width == image.width && native[i].height == image.height)
            std::cout << size << ": " << harness::compareImages(image, native[i], 0).strays
                      << " pixels differ from this machine's build\n";
    }
}

} // namespace
