// The program where people meet OpenGL trouble beyond a virtual display: a
// real Xorg server (with indirect rendering too), x2go's nested agent, a
// VNC desktop as its viewer shows it, a program started over ssh, tiling
// window managers, GL on Vulkan, and a GLX vendor left behind by an
// uninstalled driver. Every
// server a case starts is its own, on loopback, and ends with the case.
#include "app_session.h"
#include "case_folder.h"
#include "program_command.h"
#include "reports.h"
#include "scene_checks.h"
#include "virtual_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using support::AppSession;
using support::CaseFolder;
using support::Image;
using support::programCommand;

std::string commandPath(const std::string& name)
{
    std::string path = support::runCommand("command -v " + support::shellQuoted(name));
    while (!path.empty() && path.back() == '\n')
        path.pop_back();
    return path;
}

// The first program of `names` that is not installed, with its package.
std::string missing(const std::vector<std::pair<std::string, std::string>>& programs)
{
    for (const auto& [program, package] : programs)
        if (commandPath(program).empty())
            return program + " is not installed (Debian's package " + package + ")";
    return "";
}

// Whether something takes TCP connections at this loopback port (IPv4 or
// IPv6).
bool acceptsConnections(int port)
{
    for (const int family : {AF_INET, AF_INET6}) {
        const int fd = socket(family, SOCK_STREAM, 0);
        if (fd < 0)
            continue;
        int connected = -1;
        if (family == AF_INET) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        } else {
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(port);
            address.sin6_addr = in6addr_loopback;
            connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        close(fd);
        if (connected == 0)
            return true;
    }
    return false;
}

// A loopback TCP port nobody listens on now.
int freeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free loopback port");
    close(fd);
    return ntohs(address.sin_port);
}

Image bareGlxImage(int width, int height)
{
    return support::bareGlxImage({FLOOR_EXE}, width, height);
}

// Waits until `seen()` gives `expected`, then judges the last image seen:
// a server or viewer puts the program's frame on screen some time after the
// program drew it.
Image expectShows(const std::function<Image()>& seen, const Image& expected,
                  const std::string& what)
{
    Image last;
    const bool shown =
        support::waitFor([&] { return (last = seen()) == expected; }, support::kReply, 50ms);
    EXPECT_TRUE(shown) << "waited " << support::describeBound(support::kReply) << " for the "
                       << what << " image to show; the last one seen is judged below";
    support::expectSameImage(last, expected, what);
    const auto difference = support::compareImages(last, expected, 0);
    std::cout << what << ": largest difference from the bare GLX image " << difference.worst << " ("
              << difference.strays << " pixels differ)\n";
    return last;
}

// What the person sees of the program's client area through a viewer (VNC,
// RDP) whose window `screen` shows the remote screen at one to one.
std::function<Image()> throughViewer(support::XClient& nearX, support::XWindow screen,
                                     AppSession& app)
{
    return [&nearX, screen, &app] {
        const auto area = app.clientArea();
        const auto origin = nearX.geometry(screen);
        return nearX.capture({origin.x + area.x, origin.y + area.y, area.width, area.height});
    };
}

// The frame where the program asks for it, as a stacking window manager
// (openbox) leaves it: 600 x 600 at (100, 100) outside, decorated.
void expectFrameAsAsked(AppSession& app)
{
    std::optional<support::FrameExtents> extents;
    support::Rect area;
    const bool asAsked = support::waitFor([&] {
        extents = app.x().frameExtents(app.window());
        area = app.clientArea();
        return extents && extents->top > 0 && area.x - extents->left == 100 &&
               area.y - extents->top == 100 && area.width + extents->left + extents->right == 600 &&
               area.height + extents->top + extents->bottom == 600;
    });
    const auto e = extents.value_or(support::FrameExtents{});
    std::cout << "frame: outer " << area.width + e.left + e.right << " x "
              << area.height + e.top + e.bottom << " at (" << area.x - e.left << ", "
              << area.y - e.top << "), client " << area.width << " x " << area.height << "\n";
    EXPECT_TRUE(asAsked) << "waited " << support::describeBound(support::kReply)
                         << ": the frame is not 600 x 600 at (100, 100) outside, decorated";
}

// How long the case has run, for the figures in its output.
class CaseClock {
public:
    ~CaseClock()
    {
        std::cout << "the case took "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - m_start)
                         .count()
                  << " ms\n";
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// The program on a display with a stacking window manager, as a person
// sees it there: the frame as asked, the bare GLX image at the canvas's
// size, then at a size given through the window manager, and a close from
// the window manager that ends it with 0. `seen` gives what the person
// sees of the client area (the screen by default), `exitPoll` how often the
// end is looked for after the close.
void expectDrawsAndCloses(AppSession& app, std::function<Image()> seen = {},
                          std::chrono::milliseconds exitPoll = std::chrono::milliseconds(1))
{
    if (!seen)
        seen = [&] { return app.captureClient(); };
    ASSERT_TRUE(app.waitForFirstFrame()) << app.report();
    EXPECT_EQ(app.x().title(app.window()), "OpenGL Test");
    expectFrameAsAsked(app);
    ASSERT_TRUE(app.waitForCanvas()) << app.report();
    const auto area = app.clientArea();
    expectShows(seen, bareGlxImage(area.width, area.height), "as started");

    app.x().resize(app.window(), 520, 400);
    EXPECT_TRUE(app.waitForClientSize(520, 400));
    EXPECT_TRUE(app.waitForCanvas()) << app.report();
    expectShows(seen, bareGlxImage(520, 400), "resized to 520 x 400");

    app.x().closeViaWindowManager(app.window());
    support::expectCleanExit(app, support::kReply, exitPoll);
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
        expectDrawsAndCloses(app, throughViewer(nearX, screen, app));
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

// --- VNC ----------------------------------------------------------------------

// The program in a VNC desktop (TigerVNC's Xvnc), judged from what a VNC
// viewer on another display receives, losslessly.
TEST(Vnc, TheViewerShowsTheBareGlxImageAndTheProgramClosesWithZero)
{
    CaseClock clock;
    if (const std::string why = missing(
            {{"Xvnc", "tigervnc-standalone-server"}, {"xtightvncviewer", "xtightvncviewer"}});
        !why.empty())
        GTEST_SKIP() << why;
    const int port = freeLoopbackPort();
    support::DisplayOptions remote;
    remote.serverProgram = "Xvnc";
    remote.windowManager = true;
    remote.serverArgs = {"-geometry",  "1024x768",       "-depth",
                         "24",         "-SecurityTypes", "None",
                         "-localhost", "-rfbport",       std::to_string(port)};
    support::VirtualDisplay server(remote);
    // The person's own display, where the viewer runs.
    support::VirtualDisplay near;
    support::Process viewer(
        {"xtightvncviewer", "-encodings", "raw", "-viewonly", "127.0.0.1::" + std::to_string(port)},
        support::quietDesktopEnv(near.name()));
    support::XClient nearX(near.name());
    // The viewer's desktop window: the remote screen at one to one.
    support::XWindow desktop = 0;
    ASSERT_TRUE(support::waitFor([&] {
                    desktop = nearX.descendantOfSize(nearX.root(), 1024, 768);
                    return desktop != 0 || !viewer.running();
                }) &&
                desktop)
        << "no viewer window showing the 1024 x 768 remote screen; the viewer said: "
        << viewer.errorOutput();

    AppSession app(programCommand(OPENGL_TEST_EXE), server.name());
    // The viewer draws the remote pointer into what it shows: off the canvas.
    app.x().movePointer(1000, 750);
    expectDrawsAndCloses(app, throughViewer(nearX, desktop, app));
}

// This test's own X connections use `path` while it lives.
class ScopedAuthority {
public:
    explicit ScopedAuthority(const std::string& path) { setenv("XAUTHORITY", path.c_str(), 1); }
    ~ScopedAuthority() { unsetenv("XAUTHORITY"); }
    ScopedAuthority(const ScopedAuthority&) = delete;
    ScopedAuthority& operator=(const ScopedAuthority&) = delete;
};

// --- RDP ------------------------------------------------------------------------

// xrdp's text configs with some of their lines replaced: `replace` maps a
// line's start ("port=") to the whole line that takes its place.
std::string configWith(const std::string& path, const std::map<std::string, std::string>& replace)
{
    std::ifstream in(path);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        for (const auto& [start, whole] : replace)
            if (line.rfind(start, 0) == 0)
                line = whole;
        out += line + "\n";
    }
    return out;
}

// An xrdp session of the case's own, as a person gets one: xrdp on a
// loopback port, its session manager, a local user made for the case (and
// removed with it), xorgxrdp's Xorg with openbox in the session, and
// FreeRDP's client on the person's own display.
class RdpSession {
public:
    explicit RdpSession(const CaseFolder& folder)
    {
        m_unavailable = missing({{"xrdp", "xrdp"}, {"xrdp-sesman", "xrdp"}});
        for (const char* client : {"xfreerdp3", "xfreerdp"})
            if (m_client.empty() && !commandPath(client).empty())
                m_client = client;
        if (m_unavailable.empty() && m_client.empty())
            m_unavailable = "no FreeRDP client (Debian's package freerdp3-x11, or freerdp2-x11 "
                            "on Debian 12)";
        if (m_unavailable.empty() && !fs::exists("/etc/X11/xrdp/xorg.conf"))
            m_unavailable = "xorgxrdp is not installed";
        if (m_unavailable.empty() && geteuid() != 0)
            m_unavailable = "an xrdp session needs root here: its session manager starts the "
                            "session as a local user the case makes";
        // xrdp finds its session manager at the port of the machine's own
        // sesman.ini; one already there (the machine's service) is not ours.
        if (m_unavailable.empty() && acceptsConnections(3350))
            m_unavailable = "the session manager's port, 3350, is taken (the machine's own "
                            "xrdp-sesman?)";
        if (!m_unavailable.empty())
            return;

        const std::string home = folder / "home";
        const std::string password = "Rdp-" + std::to_string(getpid()) + "-test";
        m_user.make(home, password);
        fs::create_directories(home);
        fs::create_directories(folder.path() / "session");
        support::runCommand("chown " + m_user.name + " " + support::shellQuoted(home) + " " +
                            support::shellQuoted(folder / "session"));
        fs::permissions(folder.path(),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        m_told = folder / "session/display";
        const std::string session =
            folder.write("session.sh",
                         "#!/bin/sh\necho \"$DISPLAY\" > " + m_told + ".new && mv " + m_told +
                             ".new " + m_told + "\nopenbox --sm-disable\n",
                         fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        // The session manager takes the first display from its offset that
        // has no socket in this root's /tmp; a server of another root (the
        // package's build beside the suite) may hold that number's abstract
        // socket, where the session's X server then cannot listen and its
        // clients reach that other server. A number free of both, far from
        // where the servers that pick their own start (at 0), keeps them
        // apart.
        const std::string first = std::to_string(support::freeDisplayNumber(400 + getpid() % 100));
        const std::string sesman = folder.write(
            "sesman.ini", configWith("/etc/xrdp/sesman.ini",
                                     {{"X11DisplayOffset=", "X11DisplayOffset=" + first},
                                      {"#MaxDisplayNumber=", "MaxDisplayNumber=65535"},
                                      {"DefaultWindowManager=", "DefaultWindowManager=" + session},
                                      {"EnableUserWindowManager=", "EnableUserWindowManager=false"},
                                      {"LogFile=", "LogFile=" + folder / "sesman.log"},
                                      {"EnableSyslog=", "EnableSyslog=false"}}));
        m_port = freeLoopbackPort();
        // A key and certificate of the case's own for TLS, which current
        // clients ask for (classic RDP security fails between FreeRDP 3.32
        // and xrdp 0.10.6), readable by the user xrdp runs as, unlike the
        // machine's.
        support::runCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
                            "-keyout " +
                            folder / "key.pem" + " -out " + folder / "cert.pem" +
                            " 2>&1 && chmod 644 " + folder / "key.pem");
        const std::string xrdp = folder.write(
            "xrdp.ini",
            configWith("/etc/xrdp/xrdp.ini",
                       {{"port=3389", "port=tcp://127.0.0.1:" + std::to_string(m_port)},
                        {"certificate=", "certificate=" + folder / "cert.pem"},
                        {"key_file=", "key_file=" + folder / "key.pem"},
                        {"LogFile=", "LogFile=" + folder / "xrdp.log"},
                        {"EnableSyslog=", "EnableSyslog=false"}}),
            // xrdp reads it again once it runs as its own user.
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
        m_sesman = std::make_unique<support::Process>(
            std::vector<std::string>{"xrdp-sesman", "--nodaemon", "--config", sesman});
        m_xrdp = std::make_unique<support::Process>(
            std::vector<std::string>{"xrdp", "--nodaemon", "--config", xrdp});
        if (!support::waitFor([&] { return acceptsConnections(m_port) || !m_xrdp->running(); }) ||
            !m_xrdp->running())
            throw std::runtime_error("xrdp did not start: " + m_xrdp->errorOutput());

        m_near = std::make_unique<support::VirtualDisplay>();
        // Lossless: 24-bit colour, no graphics pipeline. At 32 bits xrdp
        // 0.10 (Debian 13 on) sends the screen lossily, up to 37 levels
        // off in a channel; xrdp 0.9 sends both exactly.
        m_viewer = std::make_unique<support::Process>(
            std::vector<std::string>{m_client, "/v:127.0.0.1:" + std::to_string(m_port),
                                     "/u:" + m_user.name, "/p:" + password, "/cert:ignore",
                                     "/size:1024x768", "/bpp:24", "-gfx", "-wallpaper"},
            support::quietDesktopEnv(m_near->name()));
        std::string display;
        support::waitFor(
            [&] {
                std::ifstream in(m_told);
                return static_cast<bool>(std::getline(in, display)) || !m_viewer->running();
            },
            support::kSessionStart);
        if (display.empty())
            throw std::runtime_error(
                "no session started; the client said: " + m_viewer->errorOutput() +
                "; the session manager said: " +
                support::runCommand("tail -n 20 " + folder / "sesman.log") + "; xrdp said: " +
                support::runCommand("grep -E 'ERROR|WARN' " + folder / "xrdp.log" +
                                    " | tail -n 20"));
        m_display = display;
        // The session's X server lets in the holders of its user's cookie.
        m_authority.emplace(home + "/.Xauthority");
        support::XClient remote(m_display);
        if (!support::waitFor([&] { return remote.windowManagerName().has_value(); }))
            throw std::runtime_error("openbox did not start in the session");
    }
    RdpSession(const RdpSession&) = delete;
    RdpSession& operator=(const RdpSession&) = delete;

    const std::string& unavailable() const { return m_unavailable; }
    const std::string& display() const { return m_display; }
    const std::string& nearDisplay() const { return m_near->name(); }
    std::string xAuthority() const { return getenv("XAUTHORITY"); }

private:
    // The session's user, made for the case; removed with it, with every
    // process the session left running as it (its X server, its programs),
    // once the servers below have gone, and also where the session never
    // started. Its processes are found by its user ID, which other roots on
    // the machine (whose processes all share one process table) may give
    // to users of their own: it gets one that no process has, far above
    // where useradd numbers users.
    struct LocalUser {
        const std::string name = "opengl-test-rdp";
        std::string id;
        bool made = false;
        void make(const std::string& home, const std::string& password)
        {
            // One left by a case that was killed has its home where ours are.
            const std::string left = support::runCommand("getent passwd " + name);
            if (left.find(":/tmp/opengl-test-case-") != std::string::npos) {
                id = support::runCommand("id -u " + name + " | tr -d '\\n'");
                remove();
            }
            for (int candidate = 61000 + getpid() % 1000; id.empty() && candidate < 65000;
                 candidate += 1000) {
                const std::string uid = std::to_string(candidate);
                if (support::runCommand("getent passwd " + uid + "; pgrep -u " + uid).empty())
                    id = uid;
            }
            made = !id.empty() &&
                   support::runCommand("useradd -M -u " + id + " -d " + support::shellQuoted(home) +
                                       " -s /bin/sh " + name + " 2>&1 && echo made")
                           .find("made") != std::string::npos;
            if (!made)
                throw std::runtime_error("cannot make the user " + name + ": " + left);
            support::runCommand("echo '" + name + ":" + password + "' | chpasswd");
        }
        void remove() const
        {
            if (!id.empty())
                support::runCommand("pkill -KILL -u " + id + "; i=0; while pgrep -u " + id +
                                    " >/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); "
                                    "done");
            support::runCommand("userdel " + name + " 2>&1");
        }
        ~LocalUser()
        {
            if (made)
                remove();
        }
    };

    LocalUser m_user;
    std::string m_unavailable;
    std::string m_client;
    std::string m_told;
    std::string m_display;
    int m_port = 0;
    std::unique_ptr<support::Process> m_sesman;
    std::unique_ptr<support::Process> m_xrdp;
    std::unique_ptr<support::VirtualDisplay> m_near;
    std::unique_ptr<support::Process> m_viewer;
    std::optional<ScopedAuthority> m_authority;
};

// The program in an xrdp session, judged from what the RDP client shows on
// the person's display.
TEST(Rdp, TheClientShowsTheBareGlxImageAndTheProgramClosesWithZero)
{
    CaseClock clock;
    CaseFolder folder;
    RdpSession rdp(folder);
    if (!rdp.unavailable().empty())
        GTEST_SKIP() << rdp.unavailable();
    support::XClient nearX(rdp.nearDisplay());
    // The client's window: the session's 1024 x 768 screen at one to one.
    support::XWindow screen = 0;
    ASSERT_TRUE(support::waitFor([&] {
        return (screen = nearX.descendantOfSize(nearX.root(), 1024, 768)) != 0;
    })) << "no client window showing the session";
    AppSession app(programCommand(OPENGL_TEST_EXE), rdp.display(),
                   {{"XAUTHORITY", rdp.xAuthority()}});
    app.x().movePointer(1000, 750);
    expectDrawsAndCloses(app, throughViewer(nearX, screen, app));
}

// --- ssh ------------------------------------------------------------------------

// An sshd of the case's own on a loopback port, taking this user's login
// with a key of the case's: nothing of the user's (~/.ssh, ~/.Xauthority,
// the machine's sshd) is read or written.
class SshServer {
public:
    explicit SshServer(const CaseFolder& folder) : m_folder(folder)
    {
        if ((m_unavailable = missing(
                 {{"ssh", "openssh-client"}, {"ssh-keygen", "openssh-client"}, {"xauth", "xauth"}}))
                .size())
            return;
        const std::string sshd = fs::exists("/usr/sbin/sshd") ? "/usr/sbin/sshd" : "";
        if (sshd.empty()) {
            m_unavailable = "sshd is not installed (Debian's package openssh-server)";
            return;
        }
        // Its privilege separation folder, which the service's start makes.
        // It stays, empty, as the service leaves it: another case's sshd may
        // still be taking connections through it.
        if (geteuid() == 0)
            fs::create_directories("/run/sshd");
        for (const char* key : {"host", "client"})
            support::runCommand("ssh-keygen -q -t ed25519 -N '' -C '' -f " +
                                support::shellQuoted(folder / key));
        fs::copy_file(folder / "client.pub", folder / "authorized_keys");
        m_port = freeLoopbackPort();
        std::ifstream hostKey(folder / "host.pub");
        std::string type, key;
        hostKey >> type >> key;
        folder.write("known_hosts",
                     "[127.0.0.1]:" + std::to_string(m_port) + " " + type + " " + key + "\n");
        // The far side's X authority, where sshd's xauth keeps the
        // forwarded display's cookie.
        folder.write("xauth",
                     "#!/bin/sh\nXAUTHORITY=" + support::shellQuoted(folder / "far-xauthority") +
                         " exec xauth \"$@\"\n",
                     fs::perms::owner_all);
        const std::string config = folder.write(
            "sshd_config",
            "ListenAddress 127.0.0.1:" + std::to_string(m_port) + "\nHostKey " + folder / "host" +
                "\nAuthorizedKeysFile " + folder / "authorized_keys" +
                "\nPidFile none\nStrictModes no\nUsePAM no\n"
                "PasswordAuthentication no\n"
                "KbdInteractiveAuthentication no\n"
                "PermitRootLogin prohibit-password\n"
                "X11Forwarding yes\nX11UseLocalhost yes\n"
                "XAuthLocation " +
                folder / "xauth" + "\nPermitUserRC no\nPrintMotd no\nPrintLastLog no\n");
        m_server = std::make_unique<support::Process>(
            std::vector<std::string>{sshd, "-D", "-e", "-f", config});
        // Up once it takes a connection.
        const bool listening = support::waitFor([&] {
            return support::runCommand("ssh-keyscan -p " + std::to_string(m_port) +
                                       " 127.0.0.1 2>/dev/null")
                           .find(type) != std::string::npos ||
                   !m_server->running();
        });
        if (!listening || !m_server->running())
            throw std::runtime_error("sshd did not start: " + m_server->errorOutput());
    }
    ~SshServer() { m_server.reset(); }
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    const std::string& unavailable() const { return m_unavailable; }
    // ssh with `forwarding` (-X or -Y) running `command` on the far side,
    // with the environment a quiet desktop gives, apart from DISPLAY, which
    // is sshd's forwarded one, and the session bus: a login over ssh has
    // none, so D-Bus would autolaunch one for whoever asks.
    std::vector<std::string> command(const std::string& forwarding,
                                     const std::vector<std::string>& program) const
    {
        std::string unset;
        std::string set = " HOME=" + support::shellQuoted(m_folder / "") +
                          " XAUTHORITY=" + support::shellQuoted(m_folder / "far-xauthority");
        for (const auto& [name, value] : support::quietDesktopEnv("")) {
            if (name == "DISPLAY")
                continue;
            if (value.empty() || name == "DBUS_SESSION_BUS_ADDRESS" || name == "NO_AT_BRIDGE" ||
                name == "GSETTINGS_BACKEND")
                unset += " -u " + name;
            else
                set += " " + name + "=" + support::shellQuoted(value);
        }
        std::string remote = "env" + unset + set;
        for (const auto& word : program)
            remote += " " + support::shellQuoted(word);
        return {"ssh",       "-F",
                "/dev/null", forwarding,
                "-p",        std::to_string(m_port),
                "-i",        m_folder / "client",
                "-o",        "IdentitiesOnly=yes",
                "-o",        "BatchMode=yes",
                "-o",        "UserKnownHostsFile=" + (m_folder / "known_hosts"),
                "-o",        "GlobalKnownHostsFile=/dev/null",
                "-o",        "StrictHostKeyChecking=yes",
                "127.0.0.1", remote};
    }

private:
    const CaseFolder& m_folder;
    std::string m_unavailable;
    int m_port = 0;
    std::unique_ptr<support::Process> m_server;
};

// An X authority file holding one random cookie for any display: an X
// server started with `-auth` on it takes it, and so does a client.
std::string writeCookie(const std::string& path)
{
    std::ifstream random("/dev/urandom", std::ios::binary);
    std::string cookie(16, '\0');
    random.read(cookie.data(), static_cast<std::streamsize>(cookie.size()));
    const std::string name = "MIT-MAGIC-COOKIE-1";
    // Family "wild", no address, no display number, then name and data,
    // each length big-endian.
    std::string entry = {'\xff', '\xff', 0, 0, 0, 0};
    for (const std::string& field : {name, cookie}) {
        entry += static_cast<char>(field.size() >> 8);
        entry += static_cast<char>(field.size() & 0xff);
        entry += field;
    }
    std::ofstream(path, std::ios::binary) << entry;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    return path;
}

class SshForwarding : public ::testing::TestWithParam<const char*> {};

// The program started on the far side of ssh, its window on the near
// display through the forwarded X connection; -X as untrusted client, -Y
// trusted.
TEST_P(SshForwarding, TheNearDisplayShowsTheBareGlxImageAndSshEndsWithZero)
{
    CaseClock clock;
    CaseFolder folder;
    SshServer sshd(folder);
    if (!sshd.unavailable().empty())
        GTEST_SKIP() << sshd.unavailable();
    // The near display lets in only the holders of its cookie, as a
    // desktop's does: ssh -X then makes an untrusted one for the far side.
    const std::string authority = writeCookie(folder / "near-xauthority");
    ScopedAuthority holder(authority);
    support::DisplayOptions options;
    options.windowManager = true;
    options.serverArgs = {"-auth", authority};
    support::VirtualDisplay near(options);
    AppSession app(sshd.command(GetParam(), {OPENGL_TEST_EXE}), near.name(),
                   {{"XAUTHORITY", authority}});
    app.windowOfAnyProcess();
    // The program runs in a session of sshd's making, which the kernel
    // schedules as a group of its own. Under load, with the test's session
    // waking up for each poll, that group was seen runnable and not run for
    // over a minute: here the test looks less often, for its window and exit.
    app.setPollInterval(std::chrono::milliseconds(200));
    expectDrawsAndCloses(app, {}, std::chrono::milliseconds(200));
    std::cout << "ssh said: " << app.process().errorOutput();
}

INSTANTIATE_TEST_SUITE_P(Loopback, SshForwarding, ::testing::Values("-X", "-Y"),
                         [](const auto& info) {
                             return std::string(info.param) == "-X" ? "Untrusted" : "Trusted";
                         });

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
