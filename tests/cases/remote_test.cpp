// The program reached over the network as people reach it: a VNC desktop
// as its viewer shows it, an xrdp session as FreeRDP's client shows it, and
// a program started over ssh on the near display, with each kind of X
// forwarding ssh offers. Their servers are of the
// case's own, on loopback; the xrdp case makes a local user. They run where
// the machine is the project's own (a root of its release).
#include "judge/frame_checks.h"
#include "judge/reports.h"
#include "judge/scene_checks.h"
#include "process/case_clock.h"
#include "process/case_folder.h"
#include "process/program_command.h"
#include "program/app_session.h"
#include "process/host.h"
#include "seats/rdp_session.h"
#include "seats/ssh_server.h"
#include "seats/virtual_display.h"
#include "seats/vnc_viewer.h"
#include "screen/x_authority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>

namespace {

using harness::AppSession;
using harness::CaseClock;
using harness::CaseFolder;
using harness::freeLoopbackPort;
using harness::Image;
using harness::programCommand;

void expectDrawsAndCloses(AppSession& app, std::function<Image()> seen = {},
                          std::chrono::milliseconds exitPoll = std::chrono::milliseconds(1))
{
    harness::Oracle oracle({ORACLE_EXE});
    harness::expectDrawsAndCloses(app, oracle, std::move(seen), exitPoll);
}

// --- VNC ----------------------------------------------------------------------

// The program in a VNC desktop (TigerVNC's Xvnc), judged from what a VNC
// viewer on another display receives, losslessly.
TEST(Vnc, TheViewerShowsTheBareGlxImageAndTheProgramClosesWithZero)
{
    CaseClock clock;
    const int port = freeLoopbackPort();
    harness::DisplayOptions remote;
    remote.serverProgram = "Xvnc";
    remote.windowManager = true;
    remote.serverArgs = {"-geometry",  "1024x768",       "-depth",
                         "24",         "-SecurityTypes", "None",
                         "-localhost", "-rfbport",       std::to_string(port)};
    harness::VirtualDisplay server(remote);
    if (!server.unavailable().empty())
        GTEST_SKIP() << server.unavailable();
    harness::VncViewer viewer(port);
    if (!viewer.unavailable().empty())
        GTEST_SKIP() << viewer.unavailable();
    harness::XClient nearX(viewer.display());
    // The viewer's desktop window: the remote screen at one to one.
    harness::XWindow desktop = 0;
    ASSERT_TRUE(harness::waitFor([&] {
                    desktop = nearX.descendantOfSize(nearX.root(), 1024, 768);
                    return desktop != 0 || !viewer.process().running();
                }) &&
                desktop)
        << "no viewer window showing the 1024 x 768 remote screen; the viewer said: "
        << viewer.process().errorOutput();

    AppSession app(programCommand(OPENGL_TEST_EXE), server.display());
    // The viewer draws the remote pointer into what it shows: off the canvas.
    app.x().movePointer(1000, 750);
    expectDrawsAndCloses(app, harness::throughViewer(nearX, desktop, app));
}

// --- RDP ------------------------------------------------------------------------

// The program in an xrdp session, judged from what the RDP client shows on
// the person's display.
TEST(Rdp, TheClientShowsTheBareGlxImageAndTheProgramClosesWithZero)
{
    CaseClock clock;
    CaseFolder folder;
    harness::RdpSession rdp(folder);
    if (!rdp.unavailable().empty())
        GTEST_SKIP() << rdp.unavailable();
    harness::XClient nearX(rdp.nearDisplay());
    // The client's window: the session's 1024 x 768 screen at one to one.
    harness::XWindow screen = 0;
    ASSERT_TRUE(harness::waitFor([&] {
        return (screen = nearX.descendantOfSize(nearX.root(), 1024, 768)) != 0;
    })) << "no client window showing the session";
    AppSession app(programCommand(OPENGL_TEST_EXE), rdp.display(), rdp.environment());
    app.x().movePointer(1000, 750);
    expectDrawsAndCloses(app, harness::throughViewer(nearX, screen, app));
}

// --- ssh ------------------------------------------------------------------------

// A login over ssh to an sshd of the case's own, with the near display
// forwarded: one that lets in only the holders of its cookie, as a
// desktop's does, so that ssh makes the far side a cookie of its own.
struct SshLogin {
    CaseFolder folder;
    harness::SshServer sshd{folder};
    std::string authority = harness::writeCookie(folder / "near-xauthority");
    harness::ScopedAuthority holder{authority};
    std::unique_ptr<harness::VirtualDisplay> near;

    // The program on the far side, its window on the near display through
    // ssh's forwarding `options`.
    std::unique_ptr<AppSession> start(const std::vector<std::string>& options)
    {
        harness::DisplayOptions display;
        display.windowManager = true;
        display.serverArgs = {"-auth", authority};
        near = std::make_unique<harness::VirtualDisplay>(display);
        auto app = std::make_unique<AppSession>(
            sshd.command(options, {OPENGL_TEST_EXE}), near->display(),
            std::map<std::string, std::string>{{"XAUTHORITY", authority}});
        app->windowOfProcessRunning(OPENGL_TEST_EXE);
        // The program runs in a session of sshd's making, which the kernel
        // schedules as a group of its own. Under load, with the test's
        // session waking up for each poll, that group was seen runnable and
        // not run for over a minute: here the test looks less often, for
        // its window and exit.
        app->setPollInterval(kSshPoll);
        return app;
    }
    static constexpr std::chrono::milliseconds kSshPoll{200};
};

struct SshForwardingCase {
    const char* name;
    std::vector<std::string> options;
};

class SshForwarding : public ::testing::TestWithParam<SshForwardingCase> {};

// Forwarding the far side trusts with the whole display: it renders with
// GLX there and sends the image.
TEST_P(SshForwarding, TheNearDisplayShowsTheBareGlxImageAndSshEndsWithZero)
{
    CaseClock clock;
    SshLogin login;
    if (!login.sshd.unavailable().empty())
        GTEST_SKIP() << login.sshd.unavailable();
    auto app = login.start(GetParam().options);
    expectDrawsAndCloses(*app, {}, SshLogin::kSshPoll);
    std::cout << "ssh said: " << app->process().errorOutput();
}

INSTANTIATE_TEST_SUITE_P(Loopback, SshForwarding,
                         ::testing::Values(
                             // Debian's ssh makes -X trusted (ForwardX11Trusted yes), even with
                             // no configuration file read: its xauth lists the display's own
                             // cookie and makes none untrusted.
                             SshForwardingCase{"DebiansXTrusted", {"-X"}},
                             SshForwardingCase{"Trusted", {"-Y"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Untrusted forwarding, the -X of OpenSSH as it comes from upstream and so
// of most clients but Debian's: the X server shows the far side only a
// couple of extensions, none of them GLX. The toolkit reports it; a person
// answers each report, and the frame then shows its canvas undrawn, rests,
// and closes as ever, with ssh returning once it has.
TEST(SshUntrustedForwarding, TheReportsAreAnsweredTheCanvasIsLeftUndrawnAndSshEndsWithZero)
{
    CaseClock clock;
    SshLogin login;
    if (!login.sshd.unavailable().empty())
        GTEST_SKIP() << login.sshd.unavailable();
    auto app = login.start({"-X", "-o", "ForwardX11Trusted=no"});
    const auto told = [&] { return app->process().errorOutput(); };

    const auto answered = harness::answerReports(*app);
    ASSERT_TRUE(app->process().running()) << "ssh ended; it said: " << told();
    ASSERT_TRUE(answered.frameUp) << app->report();
    EXPECT_GE(answered.dialogs, 1u) << "no report came; it said: " << told();
    EXPECT_LT(answered.dialogs, 10u) << "reports keep coming";
    EXPECT_GE(answered.cpuWhileDialogWaits, 0.0);
    EXPECT_LT(answered.cpuWhileDialogWaits, 0.05) << "busy while a report waits";
    std::cout << answered.dialogs << " reports answered; what the person was told:\n" << told();
    for (const char* report :
         {"GLX version not found", "Failed to get a XVisualInfo for the requested attributes.",
          "invalid visual for OpenGL"})
        EXPECT_NE(told().find(report), std::string::npos) << "not told \"" << report << "\"";
    EXPECT_EQ(told().find("X Window System error"), std::string::npos);

    // Nothing drawn: with no visual for it the canvas never shows a window
    // of its own, and the client area is all the one colour the toolkit
    // fills it with.
    EXPECT_LT(harness::cpuOverASecondAtRest(app->windowOwner()), 0.05);
    ASSERT_NO_FATAL_FAILURE(harness::expectUndrawn(app->captureClient(), "untrusted"));
    EXPECT_TRUE(app->x().otherWindowsOf(app->windowOwner(), app->window()).empty())
        << "a report came after the frame rested";
    const std::string report = told();

    harness::expectClosesWithZero(*app, SshLogin::kSshPoll);
    EXPECT_EQ(told(), report) << "said more once the frame was up";
}

} // namespace
