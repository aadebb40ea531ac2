// Where desktops differ or fail: no display at all, a display without
// OpenGL, and a Wayland session reached through XWayland.
#include "app_session.h"
#include "scene_checks.h"
#include "virtual_display.h"
#include "wayland_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using support::AppSession;

struct NoDisplayCase {
    const char* name;
    std::map<std::string, std::string> env;
};

TEST(NoDisplay, SaysSoAndFailsPromptly)
{
    // A display number nobody serves.
    int unused = 917;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(unused)))
        ++unused;
    const std::string silent = ":" + std::to_string(unused);
    const NoDisplayCase cases[] = {
        {"nothing set", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}},
        {"a display that does not answer", {{"DISPLAY", silent}, {"WAYLAND_DISPLAY", ""}}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        auto env = support::quietDesktopEnv("");
        for (const auto& [name, value] : each.env)
            env[name] = value;
        support::Process app({OPENGL_TEST_EXE}, env);
        const auto code = app.waitExit(10s);
        ASSERT_TRUE(code.has_value()) << "still running";
        EXPECT_GT(*code, 0) << "a negative code is a death by signal";
        EXPECT_NE(app.errorOutput().find("Unable to initialize GTK+, is DISPLAY set properly?"),
                  std::string::npos)
            << app.errorOutput();
    }
}

TEST(NoOpenGL, ReportsTheFailureYetRunsAndClosesWithZero)
{
    support::DisplayOptions options;
    options.windowManager = true;
    options.serverArgs = {"-extension", "GLX"};
    support::VirtualDisplay display(options);
    AppSession app(OPENGL_TEST_EXE, display.name());
    auto& x = app.x();

    // The toolkit shows each failed check in a dialog; a user reads it and
    // presses Return for its default answer, "Continue". Under load the key
    // can beat the focus to the dialog, so a dialog still up is pressed again.
    std::set<support::XWindow> dialogs;
    const auto openDialogs = [&] {
        auto windows = x.otherWindowsOf(app.process().pid(), app.window());
        // The frame itself, before it has been found.
        windows.erase(std::remove_if(windows.begin(), windows.end(),
                                     [&](auto w) { return x.title(w) == "OpenGL Test"; }),
                      windows.end());
        return windows;
    };
    const auto frameUp = [&] {
        return app.waitForWindow(10ms) && x.isViewable(app.window()) && openDialogs().empty();
    };
    for (int presses = 0; presses < 30 && dialogs.size() < 10 && app.process().running();
         ++presses) {
        std::vector<support::XWindow> open;
        support::waitFor(
            [&] {
                open = openDialogs();
                return !open.empty() || frameUp() || !app.process().running();
            },
            20s);
        if (open.empty())
            break;
        dialogs.insert(open.front());
        x.activate(open.front());
        support::waitFor([&] { return x.activeWindow() == open.front(); }, 5s);
        x.tapKey("Return");
        support::waitFor([&] { return !x.isViewable(open.front()); }, 2s);
    }
    ASSERT_TRUE(app.process().running()) << app.process().errorOutput();
    EXPECT_GE(dialogs.size(), 1u);
    EXPECT_LT(dialogs.size(), 10u) << "dialogs keep coming";
    const std::string report = app.process().errorOutput();
    EXPECT_NE(report.find("failed in wxGLContext()"), std::string::npos) << report;

    ASSERT_TRUE(frameUp());
    // No further reports and no busy loop once the frame is up.
    const double cpuBefore = app.process().cpuSeconds();
    std::this_thread::sleep_for(1s);
    EXPECT_LT(app.process().cpuSeconds() - cpuBefore, 0.05);
    EXPECT_TRUE(x.otherWindowsOf(app.process().pid(), app.window()).empty());
    EXPECT_EQ(app.process().errorOutput(), report);

    x.closeViaWindowManager(app.window());
    support::expectCleanExit(app);
}

TEST(NoQuadric, DrawsNoSphereYetRunsAndClosesWithZero)
{
    support::DisplayOptions options;
    options.windowManager = true;
    support::VirtualDisplay display(options);
    AppSession app(OPENGL_TEST_EXE, display.name(), {},
                   {{"LD_PRELOAD", NO_QUADRIC_SHIM},
                    // The sanitizer runtime wants to be loaded first; here it cannot be.
                    {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
    ASSERT_TRUE(app.waitForWindow()) << app.process().errorOutput();
    auto& x = app.x();
    ASSERT_TRUE(support::waitFor([&] { return x.isViewable(app.window()); }, 10s));
    const auto canvas = x.largestChild(app.window());
    ASSERT_NE(canvas, 0u);
    // Repaints still happen; each clears to black and draws nothing more.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(x.forceRepaint(canvas, 5s)) << "repaint " << i;
    const auto image = app.settledImage();
    ASSERT_GT(image.width, 0);
    EXPECT_FALSE(support::findSphere(image).found);
    EXPECT_TRUE(app.process().running());
    x.closeViaWindowManager(app.window());
    support::expectCleanExit(app);
}

TEST(WaylandDesktop, DrawsThroughXWaylandAndClosesWithZero)
{
    support::WaylandSession session;
    AppSession app(OPENGL_TEST_EXE, session.xDisplay(), {}, session.environment());
    app.captureFromWindow();
    ASSERT_TRUE(app.waitForFirstFrame()) << app.process().errorOutput();
    support::expectSceneFillsImage(app.settledImage());
    // What the compositor sends when the user clicks the close button.
    app.x().sendDeleteWindow(app.window());
    support::expectCleanExit(app);
}

} // namespace
