// A private X display for tests (Xvfb or another X server, optionally with
// a window manager),
// so that nothing a test does reaches the caller's desktop.
#pragma once

#include "process/case_folder.h"
#include "process/process.h"

#include <map>
#include <memory>
#include <sys/types.h>
#include <string>
#include <vector>

namespace harness {

struct DisplayOptions {
    // The X server: Xvfb, or one that takes Xvfb's -displayfd, -nolisten
    // and -noreset (Xorg, Xvnc), then its own `serverArgs` and no -screen.
    std::string serverProgram = "Xvfb";
    int width = 1280;
    int height = 1024;
    int depth = 24;
    bool windowManager = false;
    // Which one, when there is one: "openbox", "fluxbox" or "icewm".
    std::string windowManagerProgram = "openbox";
    std::vector<std::string> serverArgs; // e.g. {"-extension", "GLX"}
    // Added to the server's environment (the caller's own otherwise).
    std::map<std::string, std::string> serverEnv;
    // The display a nested server (nxagent) shows its screen on. Such a
    // server takes no -displayfd: it is given a free display number.
    std::string nestedOn;
};

class VirtualDisplay {
public:
    explicit VirtualDisplay(const DisplayOptions& options = {});
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Why it cannot be had here (its server or window manager is not
    // installed); empty once it runs.
    const std::string& unavailable() const { return m_unavailable; }
    // ":N", for DISPLAY; empty where it is unavailable.
    const std::string& display() const { return m_display; }
    // What a program started on it gets.
    std::map<std::string, std::string> environment() const;
    // Its server's process; only where it is available.
    Process& server() { return *m_server; }
    // The window manager's process; only where the options asked for one.
    Process& windowManager() { return *m_windowManager; }

private:
    void startPickingItsNumber(const DisplayOptions& options);
    void startNested(const DisplayOptions& options);

    // The window manager's home, so that it writes no settings of the
    // caller's; gone after it.
    std::unique_ptr<CaseFolder> m_windowManagerHome;
    std::string m_unavailable;
    std::string m_display;
    std::unique_ptr<Process> m_server;
    std::unique_ptr<Process> m_windowManager;
};

// A display number no server on the machine has taken, from `from` on, for
// a server that cannot pick one itself: neither its socket, its lock file
// nor its abstract socket exists. Another may still take it first.
int freeDisplayNumber(int from);

// Whether the server `server` listens on the abstract socket of display
// `number`, which its clients reach before the one in /tmp.
bool holdsAbstractDisplaySocket(pid_t server, int number);

// Removes the lock files and sockets in /tmp of X displays whose server is
// gone: a compositor that ends on a signal (mutter) leaves its XWayland's,
// which would turn away a later server that may not remove them.
void removeStaleDisplayLocks();

// The environment a program under test gets besides DISPLAY: no session bus
// or accessibility bus to wait for, and nothing read from the caller's
// desktop settings.
std::map<std::string, std::string> quietDesktopEnv(const std::string& display);

} // namespace harness
