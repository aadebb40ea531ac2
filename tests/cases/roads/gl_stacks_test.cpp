// The program on the GL stacks a machine may be left with: Mesa's OpenGL
// on Vulkan (zink), and a GLX vendor whose driver was uninstalled.
#include "judge/reports.h"
#include "judge/road_checks.h"
#include "judge/scene_checks.h"
#include "judge/settled.h"
#include "process/case_clock.h"
#include "process/case_folder.h"
#include "process/program_command.h"
#include "program/app_session.h"
#include "seats/virtual_display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using harness::AppSession;
using harness::CaseClock;
using harness::CaseFolder;
using harness::Image;
using harness::programCommand;

Image bareGlxImage(int width, int height)
{
    return harness::bareGlxImage({ORACLE_EXE}, width, height);
}

// The bare GLX program's image at 592 x 566 on `display` with `env`; empty
// where it drew no sphere, its stderr in `told`.
Image floorImageOn(const std::string& display, const std::map<std::string, std::string>& env,
                   std::string& told)
{
    AppSession floor({ORACLE_EXE, "592", "566"}, display, env);
    Image image;
    if (floor.waitForFirstFrame())
        image = harness::settled(
            "the bare GLX image", [&] { return floor.captureClient(); },
            [](const Image& shot) { return harness::findSphere(shot).found ? "" : "no sphere"; },
            50ms);
    told = floor.process().errorOutput();
    if (floor.process().running() && floor.window()) {
        floor.x().sendDeleteWindow(floor.window());
        harness::expectCleanExit(floor);
    }
    return image;
}

// Mesa's OpenGL on Vulkan (zink), on the software Vulkan driver (lavapipe),
// where a GPU's own GL driver is no longer built: where this release's Mesa
// can make it on the display, the program draws what the bare GLX program
// draws with it; where it cannot, the toolkit reports it and the program
// survives and closes with 0.
TEST(GlOnVulkan, ZinkDrawsWhatGlxDrawsWithItOrIsReportedAndSurvived)
{
    CaseClock clock;
    if (harness::runCommand("ls /usr/share/vulkan/icd.d/ 2>/dev/null | grep lvp").empty())
        GTEST_SKIP() << "no software Vulkan driver (lavapipe, Debian's package "
                        "mesa-vulkan-drivers)";
    CaseFolder folder;
    fs::permissions(folder.path(), fs::perms::owner_all);
    const std::map<std::string, std::string> zink = {{"MESA_LOADER_DRIVER_OVERRIDE", "zink"},
                                                     {"XDG_RUNTIME_DIR", folder.path().string()}};
    harness::DisplayOptions options;
    options.windowManager = true;
    harness::VirtualDisplay display(options);
    std::string floorTold;
    const Image floor = floorImageOn(display.display(), zink, floorTold);
    AppSession app(programCommand(OPENGL_TEST_EXE), display.display(), zink);
    if (!floor.pixels.empty()) {
        std::cout << "zink made a context here\n";
        ASSERT_TRUE(app.waitForFirstFrame()) << app.report();
        ASSERT_TRUE(app.waitForCanvas()) << app.report();
        const Image image = app.settledImage();
        harness::expectSameImage(image, floor, "zink, against the bare GLX program with zink");
        const auto softpipe = harness::compareImages(image, bareGlxImage(592, 566), 0);
        std::cout << "zink against Mesa's default software driver: largest difference "
                  << softpipe.worst << " (" << softpipe.strays << " pixels differ)\n";
    } else {
        std::cout << "zink made no context here; the bare GLX program said: " << floorTold;
        const auto answered = harness::answerReports(app);
        ASSERT_TRUE(app.process().running()) << app.process().errorOutput();
        EXPECT_GE(answered.dialogs, 1u) << "no report came";
        EXPECT_LT(answered.dialogs, 10u) << "dialogs keep coming";
        ASSERT_TRUE(answered.frameUp);
        const std::string told = app.process().errorOutput();
        std::cout << "what the person was told:\n" << told;
        // Which check fails depends on how far Mesa gets: no context
        // (Mesa 22), or no GLX visual at all (Mesa 25 on a server
        // without DRI3).
        EXPECT_NE(told.find("failed in wxGLContext()"), std::string::npos) << told;
    }
    app.x().closeViaWindowManager(app.window());
    harness::expectCleanExit(app);
}

// A GLX vendor named by the environment whose library is gone (left from an
// uninstalled GPU driver): GLX falls back to the X server's own vendor.
TEST(GlxVendor, AnUninstalledVendorFallsBackToTheServersOwn)
{
    CaseClock clock;
    if (!harness::runCommand("ldconfig -p | grep libGLX_nvidia.so.0").empty())
        GTEST_SKIP() << "NVIDIA's GLX library is installed here: its vendor name is not a "
                        "leftover";
    harness::DisplayOptions options;
    options.windowManager = true;
    harness::VirtualDisplay display(options);
    AppSession app(programCommand(OPENGL_TEST_EXE), display.display(),
                   {{"__GLX_VENDOR_LIBRARY_NAME", "nvidia"}});
    harness::expectDrawsAndCloses(app, {ORACLE_EXE});
}

} // namespace
