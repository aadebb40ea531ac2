// Where desktops differ or fail: no display at all, every common way
// OpenGL is broken, unusual but working OpenGL, the X server going away,
// GLU without a quadric, and a Wayland session reached through XWayland.
#include "judge/oracle.h"
#include "judge/scene_judge.h"
#include "judge/reports.h"
#include "judge/scene_checks.h"
#include "process/case_folder.h"
#include "process/program_command.h"
#include "program/app_session.h"
#include "seats/session_bus.h"
#include "seats/wayland_session.h"
#include "seats/virtual_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using harness::AppSession;
using harness::programCommand;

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
        auto env = harness::quietDesktopEnv("");
        for (const auto& [name, value] : each.env)
            env[name] = value;
        harness::Process app(programCommand(OPENGL_TEST_EXE), env);
        const auto code = app.waitExit();
        ASSERT_TRUE(code.has_value())
            << "still running after " << harness::describeBound(harness::kReply);
        EXPECT_GT(*code, 0) << "a negative code is a death by signal";
        EXPECT_NE(app.errorOutput().find("Unable to initialize GTK+, is DISPLAY set properly?"),
                  std::string::npos)
            << app.errorOutput();
    }
}

struct BrokenOpenGLCase {
    const char* name;
    std::vector<std::string> serverArgs;
    int depth;
    std::map<std::string, std::string> env;
    // What the toolkit's report says, as it reaches stderr.
    const char* report;
};

// Named in failures, instead of the parameter's bytes.
void PrintTo(const BrokenOpenGLCase& c, std::ostream* out)
{
    *out << c.name;
}

class BrokenOpenGL : public ::testing::TestWithParam<BrokenOpenGLCase> {};

TEST_P(BrokenOpenGL, ReportsTheFailureYetRunsAndClosesWithZero)
{
    const auto& param = GetParam();
    harness::DisplayOptions options;
    options.windowManager = true;
    options.serverArgs = param.serverArgs;
    options.depth = param.depth;
    harness::VirtualDisplay display(options);
    AppSession app(programCommand(OPENGL_TEST_EXE), display.display(), param.env);
    auto& x = app.x();

    // The toolkit shows each failed check in a dialog; a user reads it and
    // presses Return for its default answer, "Continue".
    const auto answered = harness::answerReports(app);
    ASSERT_TRUE(app.process().running()) << app.process().errorOutput();
    EXPECT_GE(answered.dialogs, 1u)
        << "no report came within " << harness::describeBound(harness::kReply);
    EXPECT_LT(answered.dialogs, 10u) << "dialogs keep coming";
    EXPECT_GE(answered.cpuWhileDialogWaits, 0.0);
    EXPECT_LT(answered.cpuWhileDialogWaits, 0.05) << "busy while a dialog waits";
    const std::string report = app.process().errorOutput();
    std::cout << "what the person was told:\n" << report;
    EXPECT_NE(report.find(param.report), std::string::npos) << report;
    EXPECT_EQ(report.find("X Window System error"), std::string::npos) << report;

    ASSERT_TRUE(answered.frameUp);
    // No further reports and no busy loop once the frame is up.
    EXPECT_LT(harness::cpuOverASecondAtRest(app.process()), 0.05);
    EXPECT_TRUE(x.otherWindowsOf(app.process().pid(), app.window()).empty());
    EXPECT_EQ(app.process().errorOutput(), report);

    x.closeViaWindowManager(app.window());
    harness::expectCleanExit(app);
}

INSTANTIATE_TEST_SUITE_P(
    Displays, BrokenOpenGL,
    ::testing::Values(
        BrokenOpenGLCase{
            "NoGlxExtension", {"-extension", "GLX"}, 24, {}, "failed in wxGLContext()"},
        BrokenOpenGLCase{"NoRgbaVisual", {}, 8, {}, "failed in wxGLContext()"},
        // No driver the GL library can load, however it finds its drivers:
        // a driver folder that does not exist (where Mesa up to 24 looks),
        // and a Gallium driver that does not exist (Mesa 25 links its
        // drivers into its GLX library, so the folder no longer matters).
        BrokenOpenGLCase{"NoDriver",
                         {},
                         24,
                         {{"LIBGL_DRIVERS_PATH", "/nonexistent/opengl-test/dri"},
                          {"GALLIUM_DRIVER", "no-such-driver"}},
                         "glXCreateContext failed"},
        BrokenOpenGLCase{"IndirectRefused",
                         {},
                         24,
                         {{"LIBGL_ALWAYS_INDIRECT", "1"}},
                         "glXCreateContext failed"}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnusualOpenGLCase {
    const char* name;
    std::vector<std::string> serverArgs;
    int depth;
    std::map<std::string, std::string> env;
    // How far a channel may stray from the image on an ordinary display:
    // 5-6-5 pixels keep 5 or 6 of its 8 bits.
    int tolerance;
    // Whether this server draws anything at all for any client. Xvfb's
    // indirect renderer accepts contexts and makes them current, but draws
    // nothing and names no renderer, for a bare Xlib + GLX program too.
    bool serverDraws = true;
    // Whether the server itself may die of what this case asks of it: an
    // X server crashing is the server's fault whatever a client sends, and
    // Debian 13's Xvfb started with +iglx dies as soon as any indirect
    // client makes a context.
    bool serverMayDie = false;
};

void PrintTo(const UnusualOpenGLCase& c, std::ostream* out)
{
    *out << c.name;
}

class UnusualOpenGL : public ::testing::TestWithParam<UnusualOpenGLCase> {
protected:
    static harness::Image startAndCapture(const harness::DisplayOptions& options,
                                          const std::map<std::string, std::string>& env,
                                          bool serverDraws = true)
    {
        harness::VirtualDisplay display(options);
        AppSession app(programCommand(OPENGL_TEST_EXE), display.display(), env);
        if (serverDraws) {
            EXPECT_TRUE(app.waitForFirstFrame()) << app.report();
        } else {
            const auto canvas = app.waitForCanvas();
            EXPECT_NE(canvas, 0u) << app.report();
            EXPECT_TRUE(app.x().forceRepaint(canvas))
                << "waited " << harness::describeBound(harness::kReply)
                << " for a paint to reach the canvas; there was none";
        }
        auto image = harness::settledImage(app, serverDraws ? harness::Shows::Sphere
                                                            : harness::Shows::AnyScene);
        EXPECT_EQ(app.process().errorOutput(), "");
        app.x().sendDeleteWindow(app.window());
        harness::expectCleanExit(app);
        return image;
    }
};

TEST_P(UnusualOpenGL, DrawsTheSameImageAsAnOrdinaryDisplay)
{
    const auto& param = GetParam();
    if (OPENGL_TEST_SANITIZED && param.env.count("LIBGL_ALWAYS_INDIRECT"))
        GTEST_SKIP() << "Mesa's indirect GLX client reads past the end of the server's empty "
                        "version string at the first glXMakeCurrent, which AddressSanitizer "
                        "stops; it does so for any GLX program";
    harness::DisplayOptions options;
    options.serverArgs = param.serverArgs;
    options.depth = param.depth;
    if (param.serverMayDie) {
        // Tried first from a child process, whose X connection may go with
        // the server without taking the test along.
        harness::VirtualDisplay display(options);
        const bool painted = harness::checkInChildProcess([&] {
            AppSession app(programCommand(OPENGL_TEST_EXE), display.display(), param.env);
            const auto canvas = app.waitForCanvas();
            return canvas != 0 && app.x().forceRepaint(canvas);
        });
        const auto serverExit =
            display.server().waitExit(painted ? std::chrono::milliseconds(0) : harness::kReply);
        if (serverExit)
            GTEST_SKIP() << "the X server itself died ("
                         << (*serverExit < 0 ? "signal " + std::to_string(-*serverExit)
                                             : "exit code " + std::to_string(*serverExit))
                         << ") when the program made its indirect context: a fault of this "
                            "X server, which no client may cause";
        ASSERT_TRUE(painted) << "no paint reached the canvas within "
                             << harness::describeBound(harness::kReply)
                             << ", and the server is still up";
    }
    const harness::Image ordinary = startAndCapture({}, {});
    const harness::Image image = startAndCapture(options, param.env, param.serverDraws);
    if (!param.serverDraws) {
        std::cout << param.name << ": the server drew "
                  << (harness::findSphere(image).found ? "the sphere" : "nothing") << "\n";
        return;
    }
    harness::ImageEvidence seen(image, "seen");
    harness::ImageEvidence reference(ordinary, "ordinary-display");
    harness::expectSceneFillsImage(image);
    ASSERT_EQ(image.width, ordinary.width);
    ASSERT_EQ(image.height, ordinary.height);
    const auto difference = harness::compareImages(image, ordinary, param.tolerance);
    std::cout << param.name << ": " << difference.strays << " pixels beyond " << param.tolerance
              << ", largest difference " << difference.worst << "\n";
    EXPECT_TRUE(difference.sameScene(image))
        << difference.describeFirst() << " (seen against the reference)";
}

INSTANTIATE_TEST_SUITE_P(
    Displays, UnusualOpenGL,
    ::testing::Values(
        UnusualOpenGLCase{
            "IndirectAllowed", {"+iglx"}, 24, {{"LIBGL_ALWAYS_INDIRECT", "1"}}, 2, false, true},
        UnusualOpenGLCase{"SixteenBitDisplay", {}, 16, {}, 8},
        UnusualOpenGLCase{"Softpipe", {}, 24, {{"GALLIUM_DRIVER", "softpipe"}}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedGlxCase {
    const char* name;
    // What the server refuses, as the shim takes it: CALL:ERROR.
    const char* refuse;
    // What the person is told on the terminal.
    const char* told;
    // Whether the toolkit reports the failure itself, in its dialog.
    bool dialog;
};

void PrintTo(const RefusedGlxCase& c, std::ostream* out)
{
    *out << c.name;
}

class RefusedGlx : public ::testing::TestWithParam<RefusedGlxCase> {};

// The GL library raises X errors of its own inside a GLX call, as the shim
// does here (no request reaches the server), with any error; each is told
// as the library's and survived. Refusals on the wire: glx_wire_test.cpp.
TEST_P(RefusedGlx, IsToldAndSurvivedAndTheCloseEndsWithZero)
{
    const auto& param = GetParam();
    harness::DisplayOptions options;
    options.windowManager = true;
    harness::VirtualDisplay display(options);
    AppSession app(programCommand(OPENGL_TEST_EXE), display.display(),
                   {{"LD_PRELOAD", GLX_REFUSING_SHIM},
                    {"OPENGL_TEST_REFUSE", param.refuse},
                    {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
    const auto answered = harness::answerReports(app);
    const auto told = [&] { return app.process().errorOutput(); };
    ASSERT_TRUE(app.process().running()) << "ended; it said: " << told();
    ASSERT_TRUE(answered.frameUp) << app.report();
    EXPECT_EQ(answered.dialogs > 0, param.dialog) << answered.dialogs << " dialogs; " << told();
    EXPECT_TRUE(harness::waitFor([&] {
        return told().find(param.told) != std::string::npos || !app.process().running();
    })) << "waited "
        << harness::describeBound(harness::kReply) << " to be told \"" << param.told
        << "\"; told: " << told();
    ASSERT_TRUE(app.process().running()) << "ended; it said: " << told();

    // Refused again at every repaint, and told once.
    const auto canvas = app.canvasFillingClientArea();
    for (int i = 0; canvas && i < 3; ++i)
        app.x().expose(canvas);
    EXPECT_LT(harness::cpuOverASecondAtRest(app.process()), 0.05);
    const std::string output = told();
    std::cout << "what the person was told:\n" << output;
    EXPECT_EQ(output.find("X Window System error"), std::string::npos) << output;
    const auto first = output.find(param.told);
    EXPECT_EQ(output.find(param.told, first + 1), std::string::npos) << "told twice: " << output;

    app.x().closeViaWindowManager(app.window());
    harness::expectCleanExit(app);
}

INSTANTIATE_TEST_SUITE_P(
    Displays, RefusedGlx,
    ::testing::Values(
        RefusedGlxCase{"MakeCurrentBadContext", "make-current:GLXBadContext",
                       "the GL library refused X_GLXMakeContextCurrent (GLXBadContext) by itself",
                       false},
        RefusedGlxCase{"MakeCurrentUnsupportedPrivateRequest",
                       "make-current:GLXUnsupportedPrivateRequest",
                       "X_GLXMakeContextCurrent (GLXUnsupportedPrivateRequest)", false},
        RefusedGlxCase{"MakeCurrentBadMatch", "make-current:BadMatch",
                       "X_GLXMakeContextCurrent (BadMatch", false},
        RefusedGlxCase{"SwapBadDrawable", "swap:GLXBadDrawable",
                       "the GL library refused X_GLXSwapBuffers (GLXBadDrawable) by itself", false},
        RefusedGlxCase{"SwapBadRequest", "swap:BadRequest", "X_GLXSwapBuffers (BadRequest", false},
        // The context's creation is the toolkit's to report.
        RefusedGlxCase{"CreateBadContext", "create:GLXBadContext", "failed in wxGLContext()", true},
        RefusedGlxCase{"CreateBadAlloc", "create:BadAlloc", "failed in wxGLContext()", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Only GLX's errors are held back: any other is a fault of the program's
// own requests, and ends it as GDK makes every program end.
TEST(RefusedGlx, AnErrorOfAnyOtherRequestStaysFatal)
{
    harness::VirtualDisplay display;
    harness::Process app(programCommand(OPENGL_TEST_EXE), [&] {
        auto env = harness::quietDesktopEnv(display.display());
        env["LD_PRELOAD"] = GLX_REFUSING_SHIM;
        env["OPENGL_TEST_REFUSE"] = "swap:core-BadWindow";
        env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
        return env;
    }());
    const auto code = app.waitExit();
    ASSERT_TRUE(code.has_value()) << "still running after "
                                  << harness::describeBound(harness::kReply);
    EXPECT_EQ(*code, 1) << app.errorOutput();
    EXPECT_NE(app.errorOutput().find("The error was 'BadWindow"), std::string::npos)
        << app.errorOutput();
}

enum class Bus { None, Named, InRuntimeFolder };

struct SessionBusCase {
    const char* name;
    Bus bus;
};

void PrintTo(const SessionBusCase& c, std::ostream* out)
{
    *out << c.name;
}

class SessionBus : public ::testing::TestWithParam<SessionBusCase> {};

// Where no session bus runs (ssh -X, a bare X server), D-Bus's autolaunch
// would start one for the toolkit and its accessibility, and the
// accessibility bus and registry on it, all outliving the program; where a
// session has its bus, the program's accessibility is on it as every
// program's is.
TEST_P(SessionBus, NothingOutlivesTheProgramAndASessionKeepsItsAccessibility)
{
    const auto& param = GetParam();
    if (!std::filesystem::exists("/usr/bin/dbus-launch"))
        GTEST_SKIP() << "dbus-launch is not installed (Debian's package dbus-x11): D-Bus cannot "
                        "autolaunch a bus here, for the program or any other";
    harness::CaseFolder folder;
    const std::string runtime = folder / "runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::string socket = param.bus == Bus::Named ? folder / "bus" : runtime + "/bus";
    // Whatever the program starts inherits its environment, and this mark.
    const std::map<std::string, std::string> marked = {{"OPENGL_TEST_MARK", folder.path()}};
    std::unique_ptr<harness::SessionBus> bus;
    if (param.bus != Bus::None) {
        bus = std::make_unique<harness::SessionBus>(runtime, socket, marked);
        if (!bus->unavailable().empty())
            GTEST_SKIP() << bus->unavailable();
    }
    harness::DisplayOptions options;
    options.windowManager = true;
    harness::VirtualDisplay display(options);
    auto env = marked;
    env["XDG_RUNTIME_DIR"] = runtime;
    env["DBUS_SESSION_BUS_ADDRESS"] = param.bus == Bus::Named ? bus->address() : "";
    env["NO_AT_BRIDGE"] = "";
    env["GSETTINGS_BACKEND"] = "";
    {
        AppSession app(programCommand(OPENGL_TEST_EXE), display.display(), env);
        ASSERT_TRUE(app.waitForFirstFrame()) << app.report();
        if (bus) {
            // Registered means the accessibility registry lists it. Closed
            // before that, its registration is cut off half-way and says so.
            const std::string session = "--bus=unix:path=" + harness::shellQuoted(socket);
            std::string answer;
            EXPECT_TRUE(harness::waitFor([&] {
                answer = harness::runCommand("dbus-send " + session +
                                             " --dest=org.a11y.Bus --print-reply /org/a11y/bus "
                                             "org.a11y.Bus.GetAddress 2>&1");
                const auto open = answer.find("string \"");
                if (open == std::string::npos)
                    return false;
                const auto start = open + 8;
                const auto address = answer.substr(start, answer.find('"', start) - start);
                answer = harness::runCommand(
                    "dbus-send --bus=" + harness::shellQuoted(address) +
                    " --dest=org.a11y.atspi.Registry --print-reply "
                    "/org/a11y/atspi/accessible/root org.a11y.atspi.Accessible.GetChildren 2>&1");
                return answer.find("struct {") != std::string::npos;
            })) << "the program never showed in the accessibility registry of the session's bus; "
                   "last answer: "
                << answer;
        }
        app.x().closeViaWindowManager(app.window());
        harness::expectCleanExit(app);
        EXPECT_EQ(app.process().errorOutput(), "");
    }
    // The session's own services go with its bus.
    bus.reset();
    std::vector<std::string> left;
    EXPECT_TRUE(harness::waitFor([&] {
        left = harness::processesMarked("OPENGL_TEST_MARK", folder.path());
        return left.empty();
    })) << "still running after "
        << harness::describeBound(harness::kReply) << ":\n"
        << [&] {
               std::string text;
               for (const auto& each : left)
                   text += "  " + each + "\n";
               return text;
           }();
    // A case that failed leaves nothing behind for the next one either.
    for (const auto& each : left)
        kill(std::stoi(each), SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Displays, SessionBus,
                         ::testing::Values(SessionBusCase{"None", Bus::None},
                                           SessionBusCase{"Named", Bus::Named},
                                           SessionBusCase{"InRuntimeFolder", Bus::InRuntimeFolder}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ServerGone, EndsTheProgramWithAnErrorNotACrash)
{
    auto display = std::make_unique<harness::VirtualDisplay>();
    harness::Process app(programCommand(OPENGL_TEST_EXE),
                         harness::quietDesktopEnv(display->display()));
    {
        // Our own connection goes before the server does.
        harness::XClient x(display->display());
        const auto window = x.findWindow("OpenGL Test", app.pid());
        ASSERT_NE(window, 0u) << "no window within " << harness::describeBound(harness::kReply)
                              << ": " << app.errorOutput();
        // Drawn at least once: the canvas is on screen and shows the sphere.
        harness::Image centre;
        ASSERT_TRUE(harness::waitUntil(
            "the sphere's lit centre",
            [&] {
                const auto area = x.geometry(window);
                centre = x.capture({area.x + area.width / 2, area.y + area.height / 2, 1, 1});
                return !centre.pixels.empty() && centre.pixels[0].b > 200;
            },
            [&] {
                return centre.pixels.empty()
                           ? std::string("no shot")
                           : "the centre pixel's blue " + std::to_string(centre.pixels[0].b);
            }));
    }
    display.reset();
    const auto code = app.waitExit();
    ASSERT_TRUE(code.has_value()) << "still running without its display after "
                                  << harness::describeBound(harness::kReply);
    EXPECT_GT(*code, 0) << "a negative code is a death by signal: " << app.errorOutput();
}

TEST(NoQuadric, DrawsNoSphereYetRunsAndClosesWithZero)
{
    harness::DisplayOptions options;
    options.windowManager = true;
    harness::VirtualDisplay display(options);
    AppSession app(programCommand(OPENGL_TEST_EXE), display.display(),
                   {{"LD_PRELOAD", NO_QUADRIC_SHIM},
                    // The sanitizer runtime wants to be loaded first; here it cannot be.
                    {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
    const auto canvas = app.waitForCanvas();
    ASSERT_NE(canvas, 0u) << app.report();
    auto& x = app.x();
    // Repaints still happen; each clears to black and draws nothing more.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(x.forceRepaint(canvas))
            << "repaint " << i << " not drawn within " << harness::describeBound(harness::kReply);
    const auto image = harness::settledImage(app, harness::Shows::AnyScene);
    harness::ImageEvidence evidence(image, "no-quadric");
    ASSERT_GT(image.width, 0);
    EXPECT_FALSE(harness::findSphere(image).found);
    EXPECT_TRUE(app.process().running());
    x.closeViaWindowManager(app.window());
    harness::expectCleanExit(app);
}

TEST(WaylandDesktop, DrawsThroughXWaylandAndClosesWithZero)
{
    harness::WaylandSession session;
    if (!session.unavailable().empty())
        GTEST_SKIP() << session.unavailable();
    AppSession app(programCommand(OPENGL_TEST_EXE), session.display(), session.environment());
    app.captureFromWindow();
    ASSERT_TRUE(app.waitForFirstFrame()) << app.report();
    harness::Oracle oracle(programCommand(ORACLE_EXE));
    harness::expectScene(app, oracle, "through XWayland");
    // What the compositor sends when the user clicks the close button.
    app.x().sendDeleteWindow(app.window());
    harness::expectCleanExit(app);
}

} // namespace
