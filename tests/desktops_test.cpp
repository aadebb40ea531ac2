// The program under the desktops people use, each desktop's own window
// manager or compositor started headless for it: GNOME and KDE on X11 and
// in their Wayland sessions (through XWayland), Xfce, MATE and Cinnamon.
// LXQt and LXDE use openbox, which the window-manager tests cover.
#include "app_session.h"
#include "desktop_session.h"
#include "program_command.h"
#include "scene_checks.h"
#include "virtual_display.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

using namespace std::chrono_literals;
using support::AppSession;
using support::Desktop;
using support::Image;

Image bareGlxImage(int width, int height)
{
    return support::bareGlxImage({FLOOR_EXE}, width, height);
}

// Waits until the client area shows `expected`, and judges what it shows:
// a compositing desktop puts the program's frame on screen some time after
// the program has drawn it, on a loaded machine longer than any pause.
// Mutter and muffin on X11 now and then leave the frame drawn just after a
// change of size off the screen, showing the one before until the program
// next draws. Where the screen never shows it, the program's part is judged
// from the canvas window's own contents, and the desktop's from the next
// frame, drawn on an expose.
Image expectShows(const Desktop& desktop, AppSession& app, const Image& expected,
                  const std::string& what)
{
    Image seen;
    const auto showsIt = [&] { return (seen = app.captureClient()) == expected; };
    bool shown = support::waitFor(showsIt, support::kReply, 50ms);
    const auto canvas = app.x().largestChild(app.window());
    const Image own = shown || !canvas ? Image{} : app.x().captureWindow(canvas);
    if (!shown && own == expected) {
        std::cout << desktop.name << ": the " << what << " image was drawn but not put on screen; "
                  << "the canvas exposed\n";
        app.x().expose(canvas);
        shown = support::waitFor(showsIt, support::kReply, 50ms);
    }
    // Judged either way: a difference shows in the saved images.
    EXPECT_TRUE(shown) << "waited " << support::describeBound(support::kReply) << " for the "
                       << what << " image to show; the last one seen is judged below. The "
                       << "canvas window's own contents "
                       << (own == expected ? "are that image: the desktop has shown neither "
                                             "it nor the frame drawn on an expose"
                                           : "are not that image either");
    support::expectSameImage(seen, expected, what);
    return seen;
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

namespace support {
// Named in failures, instead of the parameter's bytes.
void PrintTo(const Desktop& desktop, std::ostream* out)
{
    *out << desktop.name;
}
} // namespace support

namespace {

TEST_P(Desktops, FrameImageWindowStatesAndClose)
{
    const Desktop& desktop = GetParam();
    support::DesktopSession session(desktop);
    if (!session.unavailable().empty())
        GTEST_SKIP() << desktop.name << " (" << desktop.program
                     << ") cannot be started here: " << session.unavailable();
    ASSERT_EQ(session.stillStarting(), "") << desktop.name << " (" << desktop.program << ")";
    // The frame's size corrections, told on stderr, to say which acted.
    auto environment = session.environment();
    environment["WXTRACE"] = "frame";
    AppSession app(support::programCommand(OPENGL_TEST_EXE), session.xDisplay(), environment);
    if (desktop.wayland || desktop.drawsOverClient) {
        app.captureFromWindow();
        std::cout << desktop.name << ": judged from the window's own contents"
                  << (desktop.drawsOverClient ? ", as the desktop draws over the client area's "
                                                "bottom corners"
                                              : "")
                  << "\n";
    }
    ASSERT_TRUE(app.waitForFirstFrame()) << app.report();
    auto& x = app.x();
    const auto window = app.window();
    EXPECT_EQ(x.title(window), "OpenGL Test");
    // The client sizes seen from the first frame on: where the desktop
    // decorates the frame only once it is on screen, the first is the size
    // asked for the whole frame, then the one it is corrected to, once.
    std::vector<std::pair<int, int>> sizesSeen;
    const auto see = [&](const support::Rect& area) {
        if (sizesSeen.empty() || sizesSeen.back() != std::pair{area.width, area.height})
            sizesSeen.emplace_back(area.width, area.height);
    };
    see(app.clientArea());

    // The frame's outside: the client area and the decorations the desktop
    // reports around it, wherever it draws them (mutter draws its X11
    // frames, and their shadows, in a helper process of its own).
    std::optional<support::FrameExtents> extents;
    support::Rect area;
    const auto outerAsAsked = [&] {
        extents = x.frameExtents(window);
        area = app.clientArea();
        see(area);
        return extents && extents->top > 0 && area.x - extents->left == 100 &&
               area.y - extents->top == 100 && area.width + extents->left + extents->right == 600 &&
               area.height + extents->top + extents->bottom == 600;
    };
    const bool asAsked = support::waitFor(outerAsAsked);
    const auto e = extents.value_or(support::FrameExtents{});
    std::cout << desktop.name << ": outer " << area.width + e.left + e.right << " x "
              << area.height + e.top + e.bottom << " at (" << area.x - e.left << ", "
              << area.y - e.top << "), client " << area.width << " x " << area.height
              << ", decorations " << e.left << "/" << e.right << "/" << e.top << "/" << e.bottom
              << "\n";
    EXPECT_TRUE(asAsked) << "waited " << support::describeBound(support::kReply)
                         << ": the frame is not 600 x 600 at (100, 100) outside, decorated";

    // The bare GLX image at the canvas's size, in every state.
    const Image image = bareGlxImage(area.width, area.height);
    {
        const Image seen = expectShows(desktop, app, image, "as started");
        const auto difference = support::compareImages(seen, image, 0);
        std::cout << desktop.name << ": largest difference from the bare GLX image "
                  << difference.worst << " (" << difference.strays << " pixels differ)\n";
    }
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
    EXPECT_TRUE(support::waitUntil(
        "the frame minimised", [&] { return x.isMinimised(window); }, state));
    x.activate(window);
    EXPECT_TRUE(support::waitUntil(
        "the frame restored", [&] { return !x.isMinimised(window) && x.isViewable(window); },
        state));
    EXPECT_TRUE(app.waitForCanvas()) << app.report();
    expectShows(desktop, app, image, "restored from minimised");

    x.setMaximised(window, true);
    EXPECT_TRUE(support::waitUntil(
        "the frame maximised", [&] { return app.clientArea().width > 1000; }, state));
    EXPECT_TRUE(app.waitForCanvas()) << app.report();
    const auto maximised = app.clientArea();
    expectShows(desktop, app, bareGlxImage(maximised.width, maximised.height), "maximised");
    x.setMaximised(window, false);
    EXPECT_TRUE(support::waitUntil("the frame back to 600 x 600 outside", outerAsAsked, state));
    EXPECT_TRUE(app.waitForCanvas()) << app.report();
    expectShows(desktop, app, image, "restored from maximised");

    // A size the person gives it is kept: the first correction is over.
    x.resize(window, 520, 400);
    EXPECT_TRUE(support::waitUntil(
        "the client area resized to 520 x 400 with the canvas filling it",
        [&] {
            const auto now = app.clientArea();
            return now.width == 520 && now.height == 400 && app.canvasFillingClientArea();
        },
        state));
    expectShows(desktop, app, bareGlxImage(520, 400), "resized to 520 x 400");
    EXPECT_EQ(app.clientArea().width, 520);
    EXPECT_EQ(app.clientArea().height, 400);

    // The close button's message, sent as the desktop's own close does.
    x.closeViaWindowManager(window);
    support::expectCleanExit(app);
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
