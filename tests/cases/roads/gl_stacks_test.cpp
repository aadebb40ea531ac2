// The program on the GL stacks a machine may be left with: Mesa's OpenGL
// on Vulkan (zink), and a GLX vendor whose driver was uninstalled.
#include "judge/oracle.h"
#include "judge/reports.h"
#include "judge/frame_checks.h"
#include "judge/scene_checks.h"
#include "judge/scene_judge.h"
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
    harness::Oracle oracle({ORACLE_EXE});
    std::string oracleTold;
    const Image withZink = oracle.imageOn(display.display(), zink, 592, 566, &oracleTold);
    AppSession app(programCommand(OPENGL_TEST_EXE), display.display(), zink);
    if (!withZink.pixels.empty()) {
        std::cout << "zink made a context here\n";
        ASSERT_TRUE(app.waitForFirstFrame()) << app.report();
        ASSERT_TRUE(app.waitForCanvas()) << app.report();
        const Image image = harness::settledImage(app);
        harness::expectSameImage(image, withZink, "zink, against the oracle with zink");
        const auto softpipe = harness::compareImages(image, oracle.imageAt(592, 566), 0);
        std::cout << "zink against Mesa's default software driver: largest difference "
                  << softpipe.worst << " (" << softpipe.strays << " pixels differ)\n";
    } else {
        std::cout << "zink made no context here; the oracle said: " << oracleTold;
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
    harness::Oracle oracle({ORACLE_EXE});
    harness::expectDrawsAndCloses(app, oracle);
}

} // namespace
