// The program where people meet OpenGL trouble beyond a virtual display on
// this machine: a real Xorg server (with indirect rendering too), x2go's
// nested agent, tiling window managers, GL on Vulkan, and a GLX vendor left
// behind by an uninstalled driver. Every server a case starts is its own
// and ends with the case. (Those reached over the network, VNC, RDP and
// ssh, are remote_test's.)
#include "app_session.h"
#include "case_clock.h"
#include "case_folder.h"
#include "local_servers.h"
#include "program_command.h"
#include "reports.h"
#include "road_checks.h"
#include "scene_checks.h"
#include "virtual_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using support::AppSession;
using support::CaseClock;
using support::CaseFolder;
using support::commandPath;
using support::expectShows;
using support::Image;
using support::missing;
using support::programCommand;

// The bare GLX program, whose image every case's is judged against.
const std::vector<std::string> kFloor = {FLOOR_EXE};

Image bareGlxImage(int width, int height)
{
    return support::bareGlxImage(kFloor, width, height);
}

void expectDrawsAndCloses(AppSession& app, std::function<Image()> seen = {})
{
    support::expectDrawsAndCloses(app, kFloor, std::move(seen));
}

// --- A real Xorg server -----------------------------------------------------

// The server every X11 desktop runs, with its dummy video driver in place of
// a graphics card: GLX comes from its software provider, as on a machine
// whose driver has no 3D.
const char* const kXorgDummyConfig = R"(Section "Device"
    Identifier "card"
    Driver "dummy"
    VideoRam 65536
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0 - 1000.0
    VertRefresh 5.0 - 200.0
    Modeline "1280x1024" 108.00 1280 1328 1440 1688 1024 1025 1028 1066
EndSection
Section "Screen"
    Identifier "screen"
    Device "card"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "1280x1024"
    EndSubSection
EndSection
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoAddGPU" "false"
EndSection
)";

// Why Xorg cannot run here, or empty.
std::string xorgUnavailable()
{
    if (const std::string why = missing({{"Xorg", "xserver-xorg-core"}}); !why.empty())
        return why;
    if (support::runCommand("ls /usr/lib/xorg/modules/drivers/dummy_drv.so 2>/dev/null").empty())
        return "Xorg's dummy video driver is not installed (Debian's package "
               "xserver-xorg-video-dummy)";
    // Debian's Xorg.wrap lets others start it only from a console.
    if (geteuid() != 0)
        return "an Xorg server of its own needs root here (Debian's Xorg.wrap starts it for "
               "console users only)";
    return "";
}

support::DisplayOptions xorgOptions(const CaseFolder& folder, const std::string& config,
                                    std::vector<std::string> extra)
{
    support::DisplayOptions options;
    options.serverProgram = "Xorg";
    options.windowManager = true;
    // No config of the machine's own (a driver's, an input device's) joins in.
    fs::create_directory(folder.path() / "xorg.conf.d");
    folder.write("xorg.conf.d/README", "");
    options.serverArgs = {
        "-config",     config.empty() ? folder.write("xorg.conf", kXorgDummyConfig) : config,
        "-configdir",  folder / "xorg.conf.d",
        "-logfile",    folder / "Xorg.log",
        "-novtswitch", "-sharevts"};
    options.serverArgs.insert(options.serverArgs.end(), extra.begin(), extra.end());
    return options;
}

struct XorgCase {
    const char* name;
    // The server's config; empty for the dummy driver's above.
    const char* config;
    const char* package;
};

class RealXorg : public ::testing::TestWithParam<XorgCase> {};

// With the dummy driver, and as an RDP session's server: xorgxrdp's driver
// with the config xrdp starts it with, on its own (no RDP client attached).
TEST_P(RealXorg, DrawsTheBareGlxImageAndClosesWithZero)
{
    CaseClock clock;
    if (const std::string why = xorgUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    const XorgCase& param = GetParam();
    if (*param.config && !fs::exists(param.config))
        GTEST_SKIP() << param.config << " is missing (Debian's package " << param.package << ")";
    CaseFolder folder;
    support::VirtualDisplay display(xorgOptions(folder, param.config, {}));
    AppSession app(programCommand(OPENGL_TEST_EXE), display.name());
    expectDrawsAndCloses(app);
}

INSTANTIATE_TEST_SUITE_P(Drivers, RealXorg,
                         ::testing::Values(XorgCase{"Dummy", "", "xserver-xorg-video-dummy"},
                                           XorgCase{"Xrdp", "/etc/X11/xrdp/xorg.conf", "xorgxrdp"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Indirect rendering, as over a remote X connection or where a server offers
// only it: the server must allow it (+iglx) and the client ask for it.
TEST(RealXorgIndirect, ShowsWhatABareGlxProgramShows)
{
    CaseClock clock;
    if (const std::string why = xorgUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    CaseFolder folder;
    const std::map<std::string, std::string> indirect = {{"LIBGL_ALWAYS_INDIRECT", "1"}};
    {
        // Some releases' servers die as soon as any indirect client makes a
        // context: tried with the bare GLX program from a child process,
        // whose X connection may go with the server without taking the test
        // along. Once its image has settled the program has made its context
        // and drawn with it; where the child lost its connection, the server
        // is given time to go, as an aborting server takes a moment.
        support::VirtualDisplay display(xorgOptions(folder, "", {"+iglx"}));
        const bool survived = support::checkInChildProcess([&] {
            AppSession floor({FLOOR_EXE, "592", "566"}, display.name(), indirect);
            if (!floor.waitForWindow() || !floor.x().forceRepaint(floor.window()))
                return false;
            support::settled(
                "the bare GLX program's image", [&] { return floor.captureClient(); },
                [](const Image&) { return ""; }, 100ms);
            return true;
        });
        if (const auto serverExit = display.server().waitExit(survived ? 0ms : support::kReply))
            GTEST_SKIP() << "this Xorg ("
                         << support::runCommand("dpkg-query -W -f '${Version}' xserver-xorg-core")
                         << ") itself died ("
                         << (*serverExit < 0 ? "signal " + std::to_string(-*serverExit)
                                             : "exit code " + std::to_string(*serverExit))
                         << ") when a bare GLX program made an indirect context: a fault of "
                            "the server, which takes every program of the session with it";
    }
    support::VirtualDisplay display(xorgOptions(folder, "", {"+iglx"}));

    AppSession app(programCommand(OPENGL_TEST_EXE), display.name(), indirect);
    const auto answered = support::answerReports(app);
    ASSERT_TRUE(answered.frameUp) << app.report();
    const auto canvas = app.waitForCanvas();
    ASSERT_TRUE(canvas) << app.report();
    const auto stable = [](const Image&) { return ""; };
    // What the bare GLX program shows there at that size: the toolkit and
    // the program add nothing to it, nor take anything away. Each image is
    // taken once its owner has drawn it again and it stops changing, but a
    // frame drawn through a busy server can stay half drawn for longer than
    // the pause between shots: the two are drawn and taken again, one after
    // the other, until they agree or the bound runs out, and the last two
    // are judged.
    Image image;
    Image floorImage;
    std::string floorTold;
    support::waitFor(
        [&] {
            if (!app.x().forceRepaint(canvas)) {
                ADD_FAILURE() << "the program did not draw again when exposed; " << app.report();
                return true;
            }
            image = support::settled(
                "the program's image", [&] { return app.captureClient(); }, stable, 100ms);
            AppSession floor({FLOOR_EXE, std::to_string(image.width), std::to_string(image.height)},
                             display.name(), indirect);
            if (!floor.waitForWindow() || !floor.x().forceRepaint(floor.window())) {
                ADD_FAILURE() << "the bare GLX program did not draw; " << floor.report();
                return true;
            }
            floorImage = support::settled(
                "the bare GLX program's image", [&] { return floor.captureClient(); }, stable,
                100ms);
            floorTold = floor.process().errorOutput();
            floor.x().closeViaWindowManager(floor.window());
            support::expectCleanExit(floor);
            return image == floorImage;
        },
        support::kReply, 0ms);
    const std::string told = app.process().errorOutput();
    const auto describe = [](const Image& shot, const std::string& said) {
        const long lit = std::count_if(shot.pixels.begin(), shot.pixels.end(),
                                       [](const support::Rgb& p) { return !p.isBlack(); });
        return std::string(support::findSphere(shot).found ? "the sphere" : "no sphere") + ", " +
               std::to_string(lit) + " pixels not black, and printed " +
               (said.empty() ? "nothing" : "\"" + said + "\"");
    };
    std::cout << "indirect: the program showed " << describe(image, told) << ", with "
              << answered.dialogs << " reports; the bare GLX program showed "
              << describe(floorImage, floorTold) << "\n";
    support::expectSameImage(image, floorImage, "indirect, against the bare GLX program");
    EXPECT_LT(support::cpuOverASecondAtRest(app.process()), 0.05);
    app.x().closeViaWindowManager(app.window());
    support::expectCleanExit(app);
}

// --- x2go's agent --------------------------------------------------------------

// x2go runs every session in nxagent, an X server nested in a window of the
// person's own display, whose GLX (1.2, indirect only) fails the canvas in
// one of two ways, by release: Debian 12's agent offers the canvas's visual,
// then refuses a vendor request at the first make-current, which any GLX
// program that traps no X error dies of; Debian 13's offers no visual the
// canvas can use, which the toolkit reports. Either way the person is told,
// the program goes on and its close ends it with 0; where the agent draws,
// it is judged in the agent's window, as the person sees it there.
TEST(X2goAgent, WhatFailsIsToldWhatDrawsIsTheBareGlxImageAndTheCloseEndsWithZero)
{
    CaseClock clock;
    if (const std::string why = missing({{"nxagent", "nxagent"}}); !why.empty())
        GTEST_SKIP() << why;
    // The person's display, where the agent's window is.
    support::VirtualDisplay near;
    support::DisplayOptions options;
    options.serverProgram = "nxagent";
    options.nestedOn = near.name();
    options.windowManager = true;
    support::VirtualDisplay agent(options);
    support::XClient nearX(near.name());
    const support::XWindow screen = nearX.findWindow("NX Agent", std::nullopt);
    ASSERT_NE(screen, 0u) << "no window of the agent's on the near display: "
                          << agent.server().errorOutput();

    AppSession app(programCommand(OPENGL_TEST_EXE), agent.name());
    const auto told = [&] { return app.process().errorOutput(); };
    const auto answered = support::answerReports(app);
    ASSERT_TRUE(app.process().running()) << "ended; it said: " << told();
    ASSERT_TRUE(answered.frameUp) << app.report();
    if (answered.dialogs == 0) {
        const std::string refusal = "refused the GLX request X_GLXVendorPrivateWithReply "
                                    "(GLXUnsupportedPrivateRequest)";
        EXPECT_TRUE(support::waitFor([&] {
            return told().find(refusal) != std::string::npos || !app.process().running();
        })) << "not told \""
            << refusal << "\"; told: " << told();
        ASSERT_TRUE(app.process().running()) << "ended; it said: " << told();
        std::cout << "the agent refused a GLX request; the program went on\n";
        expectDrawsAndCloses(app, support::throughViewer(nearX, screen, app));
    } else {
        std::cout << "the agent offers no visual for the canvas; the toolkit reported it in "
                  << answered.dialogs << " dialogs\n";
        EXPECT_NE(told().find("failed in"), std::string::npos) << told();
        EXPECT_LT(support::cpuOverASecondAtRest(app.process()), 0.05);
        app.x().closeViaWindowManager(app.window());
        support::expectCleanExit(app);
    }
    std::cout << "what the person was told:\n" << told();
    EXPECT_EQ(told().find("X Window System error"), std::string::npos) << told();
}

// --- Tiling window managers ---------------------------------------------------

// A tiling window manager of the case's own: i3 on an X display, or sway as
// a headless Wayland compositor with XWayland. Each takes commands through
// its own IPC socket (i3-msg, swaymsg), as a person's key bindings give them.
class TilingSession {
public:
    TilingSession(const std::string& name, const CaseFolder& folder) : m_folder(folder)
    {
        const bool sway = name == "Sway";
        m_message = sway ? "swaymsg" : "i3-msg";
        if ((m_unavailable =
                 sway ? missing({{"sway", "sway"}, {"swaymsg", "sway"}, {"Xwayland", "xwayland"}})
                      : missing({{"i3", "i3-wm"}, {"i3-msg", "i3-wm"}}))
                .size())
            return;
        fs::create_directories(folder.path() / "home");
        fs::create_directories(folder.path() / "runtime");
        fs::permissions(folder.path() / "runtime", fs::perms::owner_all);
        std::map<std::string, std::string> env = {{"HOME", folder / "home"},
                                                  {"XDG_RUNTIME_DIR", folder / "runtime"},
                                                  {"XDG_CONFIG_HOME", ""},
                                                  {"DBUS_SESSION_BUS_ADDRESS", ""},
                                                  {"WAYLAND_DISPLAY", ""}};
        const std::string socket = folder / "ipc";
        if (!sway) {
            m_display = std::make_unique<support::VirtualDisplay>();
            env["DISPLAY"] = m_display->name();
            m_env = support::quietDesktopEnv(m_display->name());
            m_manager = std::make_unique<support::Process>(
                std::vector<std::string>{"i3", "-c",
                                         folder.write("config", "ipc-socket " + socket + "\n")},
                env);
            m_socket = socket;
        } else {
            // The session's first program tells the test the displays and
            // the IPC socket it got.
            const std::string told = folder / "told";
            // XWayland lets in only its own user: root, who runs the
            // program and this test, is let in by that user.
            const bool asNobody = geteuid() == 0;
            const std::string config = folder.write(
                "config",
                "output HEADLESS-1 resolution 1280x1024\nxwayland enable\n"
                "exec sh -c '" +
                    std::string(asNobody ? "xhost +si:localuser:root && " : "") +
                    "printf \"%s\\\\n\" \"$DISPLAY\" \"$WAYLAND_DISPLAY\" "
                    "\"$SWAYSOCK\" > " +
                    told + ".new && mv " + told + ".new " + told + "'\n",
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
            env["DISPLAY"] = "";
            env["WLR_BACKENDS"] = "headless";
            env["WLR_LIBINPUT_NO_DEVICES"] = "1";
            env["WLR_RENDERER"] = "pixman";
            std::vector<std::string> argv = {"dbus-run-session", "--", "sway", "-c", config};
            // sway refuses to run as root; an unprivileged user runs it,
            // in the case's own folder.
            if (asNobody) {
                argv.insert(argv.begin(),
                            {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
                support::runCommand("chown -R nobody:nogroup " +
                                    support::shellQuoted(folder.path().string()));
            }
            m_manager = std::make_unique<support::Process>(argv, env);
            std::string x, wayland;
            support::waitFor(
                [&] {
                    std::ifstream in(told);
                    return static_cast<bool>(std::getline(in, x) && std::getline(in, wayland) &&
                                             std::getline(in, m_socket)) ||
                           !m_manager->running();
                },
                support::kSessionStart);
            if (x.empty()) {
                m_unavailable =
                    "sway started no session with XWayland; it said: " + m_manager->errorOutput();
                return;
            }
            m_env = support::quietDesktopEnv(x);
            m_env["WAYLAND_DISPLAY"] = wayland;
        }
        support::XClient client(m_env.at("DISPLAY"));
        if (!support::waitFor(
                [&] { return client.windowManagerName().has_value() || !m_manager->running(); },
                support::kSessionStart) ||
            !m_manager->running())
            throw std::runtime_error(
                name + " did not start managing windows: " + m_manager->errorOutput());
    }
    ~TilingSession()
    {
        m_manager.reset();
        m_display.reset();
    }
    TilingSession(const TilingSession&) = delete;
    TilingSession& operator=(const TilingSession&) = delete;

    const std::string& unavailable() const { return m_unavailable; }
    const std::string& xDisplay() const { return m_env.at("DISPLAY"); }
    const std::map<std::string, std::string>& environment() const { return m_env; }
    // A command to the window manager for the program's window.
    std::string tell(const std::string& command) const
    {
        std::string said = support::runCommand(
            m_message + " -s " + support::shellQuoted(m_socket) + " " +
            support::shellQuoted("[title=\"OpenGL Test\"] " + command) + " 2>&1");
        said.erase(std::remove_if(said.begin(), said.end(), isspace), said.end());
        return said + "\n";
    }

private:
    const CaseFolder& m_folder;
    std::string m_unavailable;
    std::string m_message;
    std::string m_socket;
    std::unique_ptr<support::VirtualDisplay> m_display;
    std::unique_ptr<support::Process> m_manager;
    std::map<std::string, std::string> m_env;
};

class Tiling : public ::testing::TestWithParam<const char*> {};

// The layout decides the frame's place and size: the program's 600 x 600
// at (100, 100) is only a request. The canvas fills what the layout gives
// and draws the scene for that size exactly, and again when the layout
// changes (fullscreen); the window manager's own close ends it with 0.
TEST_P(Tiling, TheLayoutsSizeIsDrawnExactlyAndItsCloseEndsWithZero)
{
    CaseClock clock;
    CaseFolder folder;
    TilingSession session(GetParam(), folder);
    if (!session.unavailable().empty())
        GTEST_SKIP() << session.unavailable();
    AppSession app(programCommand(OPENGL_TEST_EXE), session.xDisplay(), session.environment());
    // A rootless XWayland's root shows nothing.
    if (std::string(GetParam()) == "Sway")
        app.captureFromWindow();
    ASSERT_TRUE(app.waitForFirstFrame()) << app.report();
    // The layout's tile: all of the screen's width and most of its height.
    const auto tiled = [&] {
        const auto area = app.clientArea();
        return area.width > 1200 && area.height > 900 && app.canvasFillingClientArea();
    };
    EXPECT_TRUE(support::waitUntil("the frame in the layout's tile", tiled, [&] {
        const auto area = app.clientArea();
        return std::to_string(area.width) + " x " + std::to_string(area.height);
    }));
    const auto area = app.clientArea();
    std::cout << GetParam() << ": the layout gave a client area of " << area.width << " x "
              << area.height << " at (" << area.x << ", " << area.y << ")\n";
    const auto seen = [&] { return app.captureClient(); };
    expectShows(seen, bareGlxImage(area.width, area.height), "tiled");

    std::cout << GetParam() << ": fullscreen: " << session.tell("fullscreen enable");
    EXPECT_TRUE(app.waitForClientSize(1280, 1024));
    EXPECT_TRUE(app.waitForCanvas()) << app.report();
    expectShows(seen, bareGlxImage(1280, 1024), "fullscreen");

    std::cout << GetParam() << ": kill: " << session.tell("kill");
    support::expectCleanExit(app);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, Tiling, ::testing::Values("I3", "Sway"),
                         [](const auto& info) { return std::string(info.param); });

// --- GL on Vulkan and GLX vendors -------------------------------------------------

// The bare GLX program's image at 592 x 566 on `display` with `env`; empty
// where it drew no sphere, its stderr in `told`.
Image floorImageOn(const std::string& display, const std::map<std::string, std::string>& env,
                   std::string& told)
{
    AppSession floor({FLOOR_EXE, "592", "566"}, display, env);
    Image image;
    if (floor.waitForFirstFrame())
        image = support::settled(
            "the bare GLX image", [&] { return floor.captureClient(); },
            [](const Image& shot) { return support::findSphere(shot).found ? "" : "no sphere"; },
            50ms);
    told = floor.process().errorOutput();
    if (floor.process().running() && floor.window()) {
        floor.x().sendDeleteWindow(floor.window());
        support::expectCleanExit(floor);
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
    if (support::runCommand("ls /usr/share/vulkan/icd.d/ 2>/dev/null | grep lvp").empty())
        GTEST_SKIP() << "no software Vulkan driver (lavapipe, Debian's package "
                        "mesa-vulkan-drivers)";
    CaseFolder folder;
    fs::permissions(folder.path(), fs::perms::owner_all);
    const std::map<std::string, std::string> zink = {{"MESA_LOADER_DRIVER_OVERRIDE", "zink"},
                                                     {"XDG_RUNTIME_DIR", folder.path().string()}};
    support::DisplayOptions options;
    options.windowManager = true;
    support::VirtualDisplay display(options);
    std::string floorTold;
    const Image floor = floorImageOn(display.name(), zink, floorTold);
    AppSession app(programCommand(OPENGL_TEST_EXE), display.name(), zink);
    if (!floor.pixels.empty()) {
        std::cout << "zink made a context here\n";
        ASSERT_TRUE(app.waitForFirstFrame()) << app.report();
        ASSERT_TRUE(app.waitForCanvas()) << app.report();
        const Image image = app.settledImage();
        support::expectSameImage(image, floor, "zink, against the bare GLX program with zink");
        const auto softpipe = support::compareImages(image, bareGlxImage(592, 566), 0);
        std::cout << "zink against Mesa's default software driver: largest difference "
                  << softpipe.worst << " (" << softpipe.strays << " pixels differ)\n";
    } else {
        std::cout << "zink made no context here; the bare GLX program said: " << floorTold;
        const auto answered = support::answerReports(app);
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
    support::expectCleanExit(app);
}

// A GLX vendor named by the environment whose library is gone (left from an
// uninstalled GPU driver): GLX falls back to the X server's own vendor.
TEST(GlxVendor, AnUninstalledVendorFallsBackToTheServersOwn)
{
    CaseClock clock;
    if (!support::runCommand("ldconfig -p | grep libGLX_nvidia.so.0").empty())
        GTEST_SKIP() << "NVIDIA's GLX library is installed here: its vendor name is not a "
                        "leftover";
    support::DisplayOptions options;
    options.windowManager = true;
    support::VirtualDisplay display(options);
    AppSession app(programCommand(OPENGL_TEST_EXE), display.name(),
                   {{"__GLX_VENDOR_LIBRARY_NAME", "nvidia"}});
    expectDrawsAndCloses(app);
}

} // namespace
