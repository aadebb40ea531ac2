// The program on X servers beyond a virtual display: a real Xorg server
// (its dummy driver, xorgxrdp's, and indirect rendering), and x2go's nested
// agent. Every server a case starts is its own and ends with the case.
#include "judge/reports.h"
#include "judge/frame_checks.h"
#include "judge/scene_checks.h"
#include "judge/settled.h"
#include "process/case_clock.h"
#include "process/case_folder.h"
#include "process/program_command.h"
#include "program/app_session.h"
#include "process/host.h"
#include "seats/virtual_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using harness::AppSession;
using harness::CaseClock;
using harness::CaseFolder;
using harness::Image;
using harness::missing;
using harness::programCommand;

// The bare GLX program, whose image every case's is judged against.
const std::vector<std::string> kOracle = {ORACLE_EXE};

void expectDrawsAndCloses(AppSession& app, std::function<Image()> seen = {})
{
    harness::Oracle oracle(kOracle);
    harness::expectDrawsAndCloses(app, oracle, std::move(seen));
}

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
    if (harness::runCommand("ls /usr/lib/xorg/modules/drivers/dummy_drv.so 2>/dev/null").empty())
        return "Xorg's dummy video driver is not installed (Debian's package "
               "xserver-xorg-video-dummy)";
    // Debian's Xorg.wrap lets others start it only from a console.
    if (geteuid() != 0)
        return "an Xorg server of its own needs root here (Debian's Xorg.wrap starts it for "
               "console users only)";
    return "";
}

harness::DisplayOptions xorgOptions(const CaseFolder& folder, const std::string& config,
                                    std::vector<std::string> extra)
{
    harness::DisplayOptions options;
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
    harness::VirtualDisplay display(xorgOptions(folder, param.config, {}));
    AppSession app(programCommand(OPENGL_TEST_EXE), display.display());
    expectDrawsAndCloses(app);
}

INSTANTIATE_TEST_SUITE_P(Drivers, RealXorg,
                         ::testing::Values(XorgCase{"Dummy", "", "xserver-xorg-video-dummy"},
                                           XorgCase{"Xrdp", "/etc/X11/xrdp/xorg.conf", "xorgxrdp"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Debian 12's Xorg takes indirect contexts, but its renderer draws nothing
// into them, not even the clear: the server shows each window's buffer as
// it allocated it, and there memory it had freed (stripes in a title bar's
// colours, say) shows at times, different in every window. Its allocator
// is told to fill what it hands out with one byte, so that both programs'
// windows show the same untouched buffer and any difference is theirs.
constexpr unsigned char kUntouchedFill = 0xaa;

harness::DisplayOptions indirectXorgOptions(const CaseFolder& folder)
{
    harness::DisplayOptions options = xorgOptions(folder, "", {"+iglx"});
    // glibc fills new memory with the complement of this byte.
    options.serverEnv = {{"MALLOC_PERTURB_", std::to_string(0xff ^ kUntouchedFill)}};
    return options;
}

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
        harness::VirtualDisplay display(indirectXorgOptions(folder));
        const bool survived = harness::checkInChildProcess([&] {
            AppSession oracle({ORACLE_EXE, "592", "566"}, display.display(), indirect);
            if (!oracle.waitForWindow() || !oracle.x().forceRepaint(oracle.window()))
                return false;
            harness::settled(
                "the bare GLX program's image", [&] { return oracle.captureClient(); },
                [](const Image&) { return ""; }, 100ms);
            return true;
        });
        if (const auto serverExit = display.server().waitExit(survived ? 0ms : harness::kReply))
            GTEST_SKIP() << "this Xorg ("
                         << harness::runCommand("dpkg-query -W -f '${Version}' xserver-xorg-core")
                         << ") itself died ("
                         << (*serverExit < 0 ? "signal " + std::to_string(-*serverExit)
                                             : "exit code " + std::to_string(*serverExit))
                         << ") when a bare GLX program made an indirect context: a fault of "
                            "the server, which takes every program of the session with it";
    }
    harness::VirtualDisplay display(indirectXorgOptions(folder));

    AppSession app(programCommand(OPENGL_TEST_EXE), display.display(), indirect);
    const auto answered = harness::answerReports(app);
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
    Image oracleImage;
    std::string oracleTold;
    harness::waitFor(
        [&] {
            if (!app.x().forceRepaint(canvas)) {
                ADD_FAILURE() << "the program did not draw again when exposed; " << app.report();
                return true;
            }
            image = harness::settled(
                "the program's image", [&] { return app.captureClient(); }, stable, 100ms);
            AppSession oracle({ORACLE_EXE, std::to_string(image.width), std::to_string(image.height)},
                             display.display(), indirect);
            if (!oracle.waitForWindow() || !oracle.x().forceRepaint(oracle.window())) {
                ADD_FAILURE() << "the bare GLX program did not draw; " << oracle.report();
                return true;
            }
            oracleImage = harness::settled(
                "the bare GLX program's image", [&] { return oracle.captureClient(); }, stable,
                100ms);
            oracleTold = oracle.process().errorOutput();
            oracle.x().closeViaWindowManager(oracle.window());
            harness::expectCleanExit(oracle);
            return image == oracleImage;
        },
        harness::kReply, 0ms);
    const std::string told = app.process().errorOutput();
    const auto describe = [](const Image& shot, const std::string& said) {
        const auto count = [&](const harness::Rgb& colour) {
            return std::to_string(std::count(shot.pixels.begin(), shot.pixels.end(), colour));
        };
        return std::string(harness::sphereOutOfPlace(shot).empty() ? "the sphere"
                                                                   : "no sphere in place") +
               ", " + count(harness::Rgb{}) + " pixels black, " +
               count({kUntouchedFill, kUntouchedFill, kUntouchedFill}) +
               " as the server allocated its buffer, and printed " +
               (said.empty() ? "nothing" : "\"" + said + "\"");
    };
    std::cout << "indirect: the program showed " << describe(image, told) << ", with "
              << answered.dialogs << " reports; the bare GLX program showed "
              << describe(oracleImage, oracleTold) << "\n";
    harness::expectSameImage(image, oracleImage, "indirect, against the bare GLX program");
    EXPECT_LT(harness::cpuOverASecondAtRest(app.process()), 0.05);
    app.x().closeViaWindowManager(app.window());
    harness::expectCleanExit(app);
}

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
    harness::VirtualDisplay near;
    harness::DisplayOptions options;
    options.serverProgram = "nxagent";
    options.nestedOn = near.display();
    options.windowManager = true;
    harness::VirtualDisplay agent(options);
    harness::XClient nearX(near.display());
    const harness::XWindow screen = nearX.findWindow("NX Agent", std::nullopt);
    ASSERT_NE(screen, 0u) << "no window of the agent's on the near display: "
                          << agent.server().errorOutput();

    AppSession app(programCommand(OPENGL_TEST_EXE), agent.display());
    const auto told = [&] { return app.process().errorOutput(); };
    const auto answered = harness::answerReports(app);
    ASSERT_TRUE(app.process().running()) << "ended; it said: " << told();
    ASSERT_TRUE(answered.frameUp) << app.report();
    if (answered.dialogs == 0) {
        const std::string refusal = "refused the GLX request X_GLXVendorPrivateWithReply "
                                    "(GLXUnsupportedPrivateRequest)";
        EXPECT_TRUE(harness::waitFor([&] {
            return told().find(refusal) != std::string::npos || !app.process().running();
        })) << "not told \""
            << refusal << "\"; told: " << told();
        ASSERT_TRUE(app.process().running()) << "ended; it said: " << told();
        std::cout << "the agent refused a GLX request; the program went on\n";
        expectDrawsAndCloses(app, harness::throughViewer(nearX, screen, app));
    } else {
        std::cout << "the agent offers no visual for the canvas; the toolkit reported it in "
                  << answered.dialogs << " dialogs\n";
        EXPECT_NE(told().find("failed in"), std::string::npos) << told();
        EXPECT_LT(harness::cpuOverASecondAtRest(app.process()), 0.05);
        app.x().closeViaWindowManager(app.window());
        harness::expectCleanExit(app);
    }
    std::cout << "what the person was told:\n" << told();
    EXPECT_EQ(told().find("X Window System error"), std::string::npos) << told();
}

} // namespace
