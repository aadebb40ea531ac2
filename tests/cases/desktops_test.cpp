// The program under the desktops people use, each desktop's own window
// manager or compositor started headless for it: GNOME and KDE on X11 and
// in their Wayland sessions (through XWayland), Xfce, MATE and Cinnamon.
// LXQt and LXDE use openbox, which the window-manager tests cover.
#include "judge/oracle.h"
#include "judge/frame_checks.h"
#include "judge/scene_checks.h"
#include "judge/scene_judge.h"
#include "process/program_command.h"
#include "program/app_session.h"
#include "seats/desktop_session.h"
#include "seats/virtual_display.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

using namespace std::chrono_literals;
using harness::AppSession;
using harness::Desktop;
using harness::Image;

// What the client area shows back in a state it had: the oracle's image at
// the size it had there.
void expectShowsAgain(AppSession& app, harness::Oracle& oracle, const std::string& what,
                      const harness::Rect& area)
{
    const Image shown = harness::expectScene(app, oracle, what);
    EXPECT_EQ(std::pair(shown.width, shown.height), std::pair(area.width, area.height))
        << what << ": not the size it had";
}

// Which put the frame's outer size right for its decorations, as the
// program tells it under WXTRACE=frame: the toolkit (from the manager's
// answer before the frame was shown, or on their late arrival, as newer
// toolkits do), the program (on their late arrival), or none (no
// decorations came).
std::string correctionActed(AppSession& app)
{
    const std::string told = app.process().errorOutput();
    if (told.find("the program shrank its client area") != std::string::npos)
        return "the program's";
    if (told.find("the toolkit has sized the frame") != std::string::npos)
        return "the toolkit's";
    return "none";
}

class Desktops : public ::testing::TestWithParam<Desktop> {};

} // namespace

namespace harness {
// Named in failures, instead of the parameter's bytes.
void PrintTo(const Desktop& desktop, std::ostream* out)
{
    *out << desktop.name;
}
} // namespace harness

namespace {

TEST_P(Desktops, FrameImageWindowStatesAndClose)
{
    const Desktop& desktop = GetParam();
    harness::DesktopSession session(desktop);
    if (!session.unavailable().empty())
        GTEST_SKIP() << desktop.name << " (" << desktop.program
                     << ") cannot be started here: " << session.unavailable();
    ASSERT_EQ(session.stillStarting(), "") << desktop.name << " (" << desktop.program << ")";
    // The frame's size corrections, told on stderr, to say which acted.
    auto environment = session.environment();
    environment["WXTRACE"] = "frame";
    AppSession app(harness::programCommand(OPENGL_TEST_EXE), session.display(), environment);
    if (desktop.wayland || desktop.drawsOverClient) {
        app.captureFromWindow();
        std::cout << desktop.name << ": judged from the window's own contents"
                  << (desktop.drawsOverClient ? ", as the desktop draws over the client area's "
                                                "bottom corners"
                                              : "")
                  << "\n";
    }
    harness::Oracle oracle({ORACLE_EXE});
    ASSERT_TRUE(app.waitForFirstFrame()) << app.report();
    auto& x = app.x();
    const auto window = app.window();
    EXPECT_EQ(x.title(window), "OpenGL Test");
    // The client sizes seen from the first frame on: where the desktop
    // decorates the frame only once it is on screen, the first is the size
    // asked for the whole frame, then the one it is corrected to, once.
    std::vector<std::pair<int, int>> sizesSeen;
    const auto see = [&](const harness::Rect& area) {
        if (sizesSeen.empty() || sizesSeen.back() != std::pair{area.width, area.height})
            sizesSeen.emplace_back(area.width, area.height);
    };
    see(app.clientArea());

    // The frame's outside: the client area and the decorations the desktop
    // reports around it, wherever it draws them (mutter draws its X11
    // frames, and their shadows, in a helper process of its own).
    harness::OuterFrame frame;
    const auto outerAsAsked = [&] {
        frame = app.outerFrame();
        see(frame.client);
        return harness::isAsAsked(frame);
    };
    const bool asAsked = harness::waitFor(outerAsAsked);
    const harness::Rect area = frame.client;
    std::cout << desktop.name << ": " << frame.describe() << "\n";
    EXPECT_TRUE(asAsked) << "waited " << harness::describeBound(harness::kReply)
                         << ": the frame is not 600 x 600 at (100, 100) outside, decorated; "
                         << frame.describe();

    // The oracle's image at the canvas's size, in every state.
    expectShowsAgain(app, oracle, "as started", area);
    // Still the size it settled at: the correction is not undone.
    see(app.clientArea());
    std::cout << desktop.name << ": client sizes seen from the first frame:";
    for (const auto& [width, height] : sizesSeen)
        std::cout << " " << width << "x" << height;
    std::cout << "\n";
    EXPECT_EQ(sizesSeen.back(), std::pair(area.width, area.height)) << "the size changed again";
    EXPECT_LE(sizesSeen.size(), 2u) << "more than one correction";
    std::cout << desktop.name << ": correction that acted: " << correctionActed(app) << "\n";

    const auto state = [&] {
        const auto now = app.clientArea();
        return std::string(x.isMinimised(window) ? "minimised" : "not minimised") + ", " +
               (x.isViewable(window) ? "viewable" : "not viewable") + ", client " +
               std::to_string(now.width) + "x" + std::to_string(now.height);
    };
    x.minimise(window);
    EXPECT_TRUE(harness::waitUntil(
        "the frame minimised", [&] { return x.isMinimised(window); }, state));
    x.activate(window);
    EXPECT_TRUE(harness::waitUntil(
        "the frame restored", [&] { return !x.isMinimised(window) && x.isViewable(window); },
        state));
    EXPECT_TRUE(app.waitForCanvas()) << app.report();
    expectShowsAgain(app, oracle, "restored from minimised", area);

    x.setMaximised(window, true);
    EXPECT_TRUE(harness::waitUntil(
        "the frame maximised", [&] { return app.clientArea().width > 1000; }, state));
    EXPECT_TRUE(app.waitForCanvas()) << app.report();
    expectShowsAgain(app, oracle, "maximised", app.clientArea());
    x.setMaximised(window, false);
    EXPECT_TRUE(harness::waitUntil("the frame back to 600 x 600 outside", outerAsAsked, state));
    EXPECT_TRUE(app.waitForCanvas()) << app.report();
    expectShowsAgain(app, oracle, "restored from maximised", area);

    // A size the person gives it is kept: the first correction is over.
    x.resize(window, 520, 400);
    EXPECT_TRUE(harness::waitUntil(
        "the client area resized to 520 x 400 with the canvas filling it",
        [&] {
            const auto now = app.clientArea();
            return now.width == 520 && now.height == 400 && app.canvasFillingClientArea();
        },
        state));
    harness::expectScene(app, oracle, "resized to 520 x 400");
    EXPECT_EQ(app.clientArea().width, 520);
    EXPECT_EQ(app.clientArea().height, 400);

    // The close button's message, sent as the desktop's own close does.
    x.closeViaWindowManager(window);
    harness::expectCleanExit(app);
}

Desktop onX11(const char* name, const char* program, std::vector<std::string> args,
              std::vector<std::string> argsIfOffered = {})
{
    Desktop desktop;
    desktop.name = name;
    desktop.program = program;
    desktop.args = std::move(args);
    desktop.argsIfOffered = std::move(argsIfOffered);
    return desktop;
}

Desktop onWayland(const char* name, const char* program, std::vector<std::string> args,
                  const char* sessionFlag, bool sessionAsOneWord)
{
    Desktop desktop;
    desktop.name = name;
    desktop.program = program;
    desktop.args = std::move(args);
    desktop.wayland = true;
    desktop.sessionFlag = sessionFlag;
    desktop.sessionAsOneWord = sessionAsOneWord;
    return desktop;
}

// GNOME 50's mutter runs only as a Wayland compositor.
Desktop gnomeOnX11()
{
    Desktop desktop = onX11("GnomeX11", "mutter", {"--replace"});
    desktop.argsRequired = {"--x11"};
    desktop.withoutRequired = "GNOME has no X11 session on this release; its Wayland session, "
                              "with XWayland, is GnomeWayland";
    return desktop;
}

// KWin's Breeze rounds a window's bottom corners over its client area.
Desktop kdeOnX11()
{
    Desktop desktop = onX11("KdeX11", "kwin_x11", {"--replace"});
    desktop.drawsOverClient = true;
    return desktop;
}

const Desktop kDesktops[] = {
    gnomeOnX11(),
    onWayland("GnomeWayland", "mutter",
              {"--wayland", "--headless", "--virtual-monitor", "1280x1024"}, "--", false),
    kdeOnX11(),
    onWayland("KdeWayland", "kwin_wayland",
              {"--virtual", "--xwayland", "--width", "1280", "--height", "1024"},
              "--exit-with-session", true),
    onX11("Xfce", "xfwm4", {}),
    onX11("Mate", "marco", {"--replace"}),
    // Muffin 6 asks for its backend, as it no longer takes X11 for granted.
    onX11("Cinnamon", "muffin", {"--replace"}, {"--x11"}),
};

INSTANTIATE_TEST_SUITE_P(Debian, Desktops, ::testing::ValuesIn(kDesktops),
                         [](const auto& info) { return info.param.name; });

} // namespace
