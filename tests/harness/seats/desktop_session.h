// A desktop's own window manager or compositor, started headless for one
// test and torn down after it: what a person's GNOME, KDE, Xfce, MATE or
// Cinnamon session puts around a window, without the rest of the session.
#pragma once

#include "process/case_folder.h"
#include "process/process.h"
#include "seats/virtual_display.h"
#include "screen/x_authority.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace harness {

struct Desktop {
    // As the test names it: "GnomeX11", "KdeWayland"...
    std::string name;
    std::string program;
    std::vector<std::string> args;
    // Added only where the program's --help lists them: options one
    // release needs and another does not know.
    std::vector<std::string> argsIfOffered;
    // Options this desktop cannot be had without, which a release's program
    // may have dropped; where its --help lists one not, the desktop is not
    // available there, and `withoutRequired` says what that means.
    std::vector<std::string> argsRequired;
    std::string withoutRequired;
    // A Wayland compositor with XWayland, which starts the session's first
    // program itself: given after `sessionFlag`, as one word if
    // `sessionAsOneWord`, else as the words that follow.
    bool wayland = false;
    std::string sessionFlag;
    bool sessionAsOneWord = false;
    // The compositor draws over the client area's edges (KWin's Breeze
    // rounds a window's bottom corners), so the program's own pixels are
    // judged from its window's contents, not from the screen.
    bool drawsOverClient = false;
};

class DesktopSession {
public:
    explicit DesktopSession(const Desktop& desktop);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Why the desktop could not be started here (not installed, or it
    // ended on its own); empty once it runs.
    const std::string& unavailable() const { return m_unavailable; }
    // Why a desktop that was still starting was given up on: not something
    // the machine lacks, but a bound run out, which a test fails on.
    const std::string& stillStarting() const { return m_stillStarting; }
    // The X display the program is started on (XWayland's, on Wayland).
    const std::string& display() const { return m_env.at("DISPLAY"); }
    // What a program started in that session gets.
    const std::map<std::string, std::string>& environment() const { return m_env; }

private:
    bool waitForWindowManager();
    void startFailed(const std::string& what);

    CaseFolder m_folder;
    std::unique_ptr<VirtualDisplay> m_display;
    std::unique_ptr<Process> m_desktop;
    // DISPLAY stays empty where the desktop is unavailable.
    std::map<std::string, std::string> m_env{{"DISPLAY", ""}};
    std::string m_unavailable;
    std::string m_stillStarting;
    std::unique_ptr<ScopedAuthority> m_authority;
};

} // namespace harness
