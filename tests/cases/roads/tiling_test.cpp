// The program under tiling window managers, i3 on X and sway on Wayland
// with XWayland, each a session of the case's own: the layout, not the
// program, decides the frame's place and size.
#include "judge/oracle.h"
#include "judge/frame_checks.h"
#include "judge/scene_judge.h"
#include "judge/scene_checks.h"
#include "process/case_clock.h"
#include "process/case_folder.h"
#include "process/program_command.h"
#include "program/app_session.h"
#include "seats/tiling_session.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

using harness::AppSession;
using harness::CaseClock;
using harness::CaseFolder;
using harness::Image;
using harness::programCommand;

class Tiling : public ::testing::TestWithParam<const char*> {};

// The layout decides the frame's place and size: the program's 600 x 600
// at (100, 100) is only a request. The canvas fills what the layout gives
// and draws the scene for that size exactly, and again when the layout
// changes (fullscreen); the window manager's own close ends it with 0.
TEST_P(Tiling, TheLayoutsSizeIsDrawnExactlyAndItsCloseEndsWithZero)
{
    CaseClock clock;
    CaseFolder folder;
    harness::TilingSession session(GetParam(), folder);
    if (!session.unavailable().empty())
        GTEST_SKIP() << session.unavailable();
    AppSession app(programCommand(OPENGL_TEST_EXE), session.display(), session.environment());
    // A rootless XWayland's root shows nothing.
    if (std::string(GetParam()) == "Sway")
        app.captureFromWindow();
    ASSERT_TRUE(app.waitForFirstFrame()) << app.report();
    // The layout's tile: all of the screen's width and most of its height.
    const auto tiled = [&] {
        const auto area = app.clientArea();
        return area.width > 1200 && area.height > 900 && app.canvasFillingClientArea();
    };
    EXPECT_TRUE(harness::waitUntil("the frame in the layout's tile", tiled, [&] {
        const auto area = app.clientArea();
        return std::to_string(area.width) + " x " + std::to_string(area.height);
    }));
    const auto area = app.clientArea();
    std::cout << GetParam() << ": the layout gave a client area of " << area.width << " x "
              << area.height << " at (" << area.x << ", " << area.y << ")\n";
    harness::Oracle oracle({ORACLE_EXE});
    const Image shown = harness::expectScene(app, oracle, "tiled");
    EXPECT_EQ(std::pair(shown.width, shown.height), std::pair(area.width, area.height));

    std::cout << GetParam() << ": fullscreen: " << session.tell("fullscreen enable");
    EXPECT_TRUE(app.waitForClientSize(1280, 1024));
    EXPECT_TRUE(app.waitForCanvas()) << app.report();
    harness::expectScene(app, oracle, "fullscreen");

    std::cout << GetParam() << ": kill: " << session.tell("kill");
    harness::expectCleanExit(app);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, Tiling, ::testing::Values("I3", "Sway"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
