// The real program as a person meets it: started, looked at, resized,
// minimised, maximised, typed at and closed, on private displays.
#include "judge/oracle.h"
#include "judge/frame_checks.h"
#include "judge/scene_checks.h"
#include "judge/scene_judge.h"
#include "process/program_command.h"
#include "program/app_session.h"
#include "seats/virtual_display.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using harness::AppSession;
using harness::DisplayOptions;
using harness::expectCleanExit;
using harness::expectScene;
using harness::Image;
using harness::Oracle;
using harness::programCommand;
using harness::VirtualDisplay;

// Every image is judged against the oracle of this build, at its size.
Oracle oracle()
{
    // Returned by value, so a test holds an Oracle of its own and shares none with another test.
    return Oracle(programCommand(ORACLE_EXE));
}

TEST(BareDisplay, FrameStartsWhereAskedAndEndsWithZero)
{
    // Declared before the session, so it is destroyed after it: the program does not lose its
    // display while the session is still being torn down.
    VirtualDisplay display;
    AppSession app(programCommand(OPENGL_TEST_EXE), display.display());
    Oracle judge = oracle();
    ASSERT_TRUE(app.waitForFirstFrame()) << app.report();
    // With no window manager to decorate or move it, the frame's outside
    // is its inside.
    const auto area = app.clientArea();
    EXPECT_EQ(area.x, 100);
    EXPECT_EQ(area.y, 100);
    expectScene(app, judge, "on a bare display");
    // The default options start no window manager, so the close request goes straight to the
    // window rather than through a manager.
    app.x().sendDeleteWindow(app.window());
    expectCleanExit(app);
    // Compared with the empty string, so a single toolkit warning fails the test even when the
    // exit code is zero. It is read after the exit, so words said while closing count too.
    EXPECT_EQ(app.process().errorOutput(), "");
}

// GoogleTest builds a new fixture for each test, so a test starts with its own display, window
// manager and running program, and may close or replace m_app freely.
class ManagedDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        DisplayOptions options;
        options.windowManager = true;
        // Must come before start(), which asks m_display for the display to connect to.
        m_display = std::make_unique<VirtualDisplay>(options);
        m_app = start();
    }

    std::unique_ptr<AppSession> start(const std::vector<std::string>& args = {})
    {
        auto app =
            std::make_unique<AppSession>(programCommand(OPENGL_TEST_EXE, args), m_display->display());
        const auto firstFrame = app->waitForFirstFrame();
        // ASSERT_TRUE cannot be used in a function that returns a value, so a missing frame is
        // recorded as a failure and the session is returned all the same. A caller that needs the
        // window has to check for it.
        EXPECT_TRUE(firstFrame) << app->report();
        return app;
    }

    // Width 700, height 400, x 10 and y 20 give "700x400 at 10,20".
    static std::string describe(const harness::Rect& area)
    {
        return std::to_string(area.width) + "x" + std::to_string(area.height) + " at " +
               std::to_string(area.x) + "," + std::to_string(area.y);
    }

    // Members are destroyed in reverse order: keep the display above the session that runs on it.
    std::unique_ptr<VirtualDisplay> m_display;
    std::unique_ptr<AppSession> m_app;
    Oracle m_oracle = oracle();
};

TEST_F(ManagedDesktop, TheImageFollowsResizeMinimiseAndMaximise)
{
    auto& x = m_app->x();
    const auto window = m_app->window();
    // Wide, tall, then square. The last pair is also the size expected after un-maximising below,
    // so the two must change together.
    for (const auto& [width, height] : {std::pair{700, 400}, {300, 520}, {520, 520}}) {
        x.resize(window, width, height);
        // A resize is only a request to the window manager. Judging the scene before the new size
        // arrives could capture the old one.
        ASSERT_TRUE(m_app->waitForClientSize(width, height));
        expectScene(*m_app, m_oracle, "resized to " + std::to_string(width) + "x" + std::to_string(height));
    }

    const auto viewable = [&] { return x.isViewable(window) ? "viewable" : "not viewable"; };
    x.minimise(window);
    // Seeing the frame unmapped first matters: otherwise the wait after activate could be met by
    // the state from before the minimise.
    EXPECT_TRUE(harness::waitUntil(
        "the frame unmapped when minimised", [&] { return !x.isViewable(window); }, viewable));
    x.activate(window);
    EXPECT_TRUE(harness::waitUntil(
        "the frame mapped again", [&] { return x.isViewable(window); }, viewable));
    expectScene(*m_app, m_oracle, "restored from minimised");

    x.setMaximised(window, true);
    // The frame was 520 wide, so a width over 1000 cannot be met before maximising takes effect.
    // The exact width is left open, as it depends on the screen and the decorations.
    EXPECT_TRUE(harness::waitUntil(
        "the frame maximised", [&] { return m_app->clientArea().width > 1000; },
        [&] { return describe(m_app->clientArea()); }));
    expectScene(*m_app, m_oracle, "maximised");
    x.setMaximised(window, false);
    EXPECT_TRUE(m_app->waitForClientSize(520, 520));
    expectScene(*m_app, m_oracle, "restored from maximised");

    x.closeViaWindowManager(window);
    expectCleanExit(*m_app);
}

TEST_F(ManagedDesktop, KeysAndPointerChangeNothingOnScreen)
{
    auto& x = m_app->x();
    const Image before = expectScene(*m_app, m_oracle, "before keys and pointer");
    const auto area = m_app->clientArea();
    // The area's origin is added because the pointer moves in screen coordinates. The second move
    // starts inside the frame, so the program gets motion as well as entry.
    x.movePointer(area.x + 10, area.y + 10);
    x.movePointer(area.x + area.width / 2, area.y + area.height / 2);
    // Plain and shifted letters, plus keys to which toolkits often give a meaning, such as Escape
    // to close or Tab to move the focus.
    for (const char* key : {"a", "Z", "space", "Return", "Escape", "Tab", "F1", "Left", "Delete"})
        x.tapKey(key);
    // Nothing marks the end of ignoring keys; give the program time to act.
    std::this_thread::sleep_for(300ms);
    harness::expectSameImage(expectScene(*m_app, m_oracle, "after keys and pointer"), before,
                             "after keys and pointer");
    EXPECT_TRUE(m_app->process().running());
}

TEST_F(ManagedDesktop, ArgumentsChangeNothing)
{
    const Image plain = expectScene(*m_app, m_oracle, "without arguments");
    const std::string plainClass = m_app->x().windowClass(m_app->window());
    // Pinned to a literal, so the comparisons below cannot pass with the same wrong class on both
    // sides.
    EXPECT_EQ(plainClass, "opengl-test/Opengl-test");
    m_app->x().closeViaWindowManager(m_app->window());
    expectCleanExit(*m_app);

    // Ordinary words, and options the toolkit layers beneath would act on.
    const std::vector<std::vector<std::string>> argumentSets = {
        {"--help", "-v", "no-such-file.txt"},
        {"--display=:999", "--class=Other", "--name=other", "--gtk-module=nonexistent"},
    };
    // Acting on the second set would show: display :999 is not the one the test made, and the
    // class and name options would alter the window class compared below.
    for (const auto& args : argumentSets) {
        SCOPED_TRACE(args.front());
        // The new session is started before the assignment destroys the old one, whose process has
        // been closed by then.
        m_app = start(args);
        ASSERT_TRUE(m_app->window()) << m_app->report();
        EXPECT_EQ(m_app->x().windowClass(m_app->window()), plainClass);
        // The frame may still be taking its final size when the first
        // frame shows; what matters is that it comes to show the same.
        Image seen;
        // Each try overwrites seen, so after a timeout it holds the latest capture.
        EXPECT_TRUE(harness::waitFor([&] { return (seen = m_app->captureClient()) == plain; }))
            << "waited " << harness::describeBound(harness::kReply)
            << " for the image without arguments; the last one seen is judged below";
        harness::expectSameImage(seen, plain, "with arguments");
        m_app->x().closeViaWindowManager(m_app->window());
        expectCleanExit(*m_app);
    }
}

TEST_F(ManagedDesktop, CloseEndsTheProcessPromptlyWithZero)
{
    // Taken before the request, so the printed time includes the window manager's part. The figure
    // is for reading; no limit is set on it here.
    const auto closedAt = m_app->sinceStart();
    m_app->x().closeViaWindowManager(m_app->window());
    expectCleanExit(*m_app);
    std::cout << "exited " << (m_app->sinceStart() - closedAt).count() << " ms after the close\n";
}

TEST_F(ManagedDesktop, UsesNoCpuWhileNothingHappens)
{
    // Called for its wait, not its image: start-up painting must be over before the CPU time is
    // read.
    harness::settledImage(*m_app);
    const double before = m_app->process().cpuSeconds();
    std::this_thread::sleep_for(2s);
    // The counter runs from the program's start, hence the difference. The limit of 0.05 s over 2
    // s is 2.5 percent of one core.
    const double used = m_app->process().cpuSeconds() - before;
    std::cout << "CPU while idle: " << used << " s over 2 s\n";
    // A paint loop would use a whole core; a few scheduler ticks are noise.
    EXPECT_LT(used, 0.05);
}

class WindowManagers : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowManagers, FrameIsPlacedAndSizedAsAskedAndTheCanvasFillsIt)
{
    DisplayOptions options;
    options.windowManager = true;
    options.windowManagerProgram = GetParam();
    VirtualDisplay display(options);
    AppSession app(programCommand(OPENGL_TEST_EXE), display.display());
    Oracle judge = oracle();
    ASSERT_TRUE(app.waitForFirstFrame()) << app.report();
    auto& x = app.x();
    std::optional<harness::FrameExtents> extents;
    // The property may arrive after the first frame. The assertion must be fatal, because extents
    // is dereferenced next.
    ASSERT_TRUE(harness::waitUntil(
        "the window manager's _NET_FRAME_EXTENTS",
        [&] { return (extents = x.frameExtents(app.window())).has_value(); },
        [] { return "none"; }));
    // Without a decoration the outside equals the inside, and the placement check below would
    // prove nothing about the manager.
    EXPECT_GT(extents->top, 0) << "the window manager decorates the frame";

    // Whether the manager tells a window its decorations before mapping it
    // (openbox, icewm, fluxbox 1.3.7) or only after (fluxbox 1.3.5), the
    // outside comes out the size asked.
    harness::expectFrameAsAsked(app, GetParam());
    expectScene(app, judge, GetParam());
    x.closeViaWindowManager(app.window());
    expectCleanExit(app);
}

// The name is both the program to run and the test's suffix, where GoogleTest accepts only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Debian, WindowManagers, ::testing::Values("openbox", "icewm", "fluxbox"),
                         [](const auto& info) { return std::string(info.param); });

TEST(ScaledDisplay, SphereIsCentredInTheWholeCanvas)
{
    // At scale 2 the frame is 1200 pixels wide, so the screen is made large enough to hold it.
    DisplayOptions options;
    options.width = 1600;
    options.height = 1400;
    VirtualDisplay display(options);
    AppSession app(programCommand(OPENGL_TEST_EXE), display.display(), {{"GDK_SCALE", "2"}});
    Oracle judge = oracle();
    ASSERT_TRUE(app.waitForFirstFrame()) << app.report();
    EXPECT_EQ(app.clientArea().width, 1200) << "600 logical pixels at scale 2";
    expectScene(app, judge, "at scale 2, as started");
    // Sizes here are device pixels: 1000x700 is 500x350 logical, both whole numbers at scale 2.
    app.x().resize(app.window(), 1000, 700);
    EXPECT_TRUE(app.waitForClientSize(1000, 700));
    expectScene(app, judge, "at scale 2, resized");
    app.x().sendDeleteWindow(app.window());
    expectCleanExit(app);
}

} // namespace
