// The program reached over the network as people reach it: a VNC desktop
// as its viewer shows it, an xrdp session as FreeRDP's client shows it, and
// a program started over ssh on the near display. Their servers are of the
// case's own, on loopback; the xrdp case makes a local user. They run where
// the machine is the project's own (a root of its release).
#include "judge/frame_checks.h"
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

#include <iostream>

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

class SshForwarding : public ::testing::TestWithParam<const char*> {};

// The program started on the far side of ssh, its window on the near
// display through the forwarded X connection; -X as untrusted client, -Y
// trusted.
TEST_P(SshForwarding, TheNearDisplayShowsTheBareGlxImageAndSshEndsWithZero)
{
    CaseClock clock;
    CaseFolder folder;
    harness::SshServer sshd(folder);
    if (!sshd.unavailable().empty())
        GTEST_SKIP() << sshd.unavailable();
    // The near display lets in only the holders of its cookie, as a
    // desktop's does: ssh -X then makes an untrusted one for the far side.
    const std::string authority = harness::writeCookie(folder / "near-xauthority");
    harness::ScopedAuthority holder(authority);
    harness::DisplayOptions options;
    options.windowManager = true;
    options.serverArgs = {"-auth", authority};
    harness::VirtualDisplay near(options);
    AppSession app(sshd.command(GetParam(), {OPENGL_TEST_EXE}), near.display(),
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

} // namespace
