// The real program, started on a given display and watched from outside:
// its window, what that window shows, and how the process ends.
#pragma once

#include "screen/image.h"
#include "process/bounds.h"
#include "process/process.h"
#include "screen/x_client.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace harness {

class AppSession {
public:
    // `command`: the program and its arguments, after the emulator that
    // runs it where it is built for another architecture.
    AppSession(const std::vector<std::string>& command, const std::string& display,
               const std::map<std::string, std::string>& extraEnv = {});

    Process& process() { return *m_process; }
    XClient& x() { return m_x; }
    // 0 until the window has been found.
    XWindow window() const { return m_window; }

    // Each wait below lasts at most bound(native); one that runs out keeps
    // what it saw last for report().
    bool waitForWindow(std::chrono::milliseconds native = kReply);
    // Waits until the client area shows a sphere; the time since start when
    // it did, which it also prints with its bound.
    std::optional<std::chrono::milliseconds>
    waitForFirstFrame(std::chrono::milliseconds native = kReply);
    Rect clientArea() { return m_x.geometry(m_window); }
    OuterFrame outerFrame() { return {clientArea(), m_x.frameExtents(m_window)}; }
    // Waits until the client area has this size (after a resize asked of
    // the window manager); a failure says the size it had last.
    ::testing::AssertionResult waitForClientSize(int width, int height,
                                                 std::chrono::milliseconds native = kReply);
    // Waits until the canvas's own X window is on screen and fills the
    // client area; 0 if it never did. The frame can be viewable before
    // that, and a repaint asked of a window not yet on screen never comes.
    XWindow waitForCanvas(std::chrono::milliseconds native = kReply);
    // The canvas's own X window when it is on screen and covers the client
    // area exactly, else 0.
    XWindow canvasFillingClientArea();
    Image captureClient();
    // For a program started elsewhere (over ssh), whose windows name a
    // process other than the one started: the one of this machine running
    // `executable`. The frame is then found by its title alone.
    void windowOfProcessRunning(const std::string& executable) { m_elsewhere = executable; }
    // The process whose windows are the program's, whose dialogs and CPU
    // are then the program's: the one started, or the one running the
    // program elsewhere once a window of it shows (0 until then).
    pid_t windowOwner();
    // Reads the window's own contents instead of the screen, where the
    // server's root shows nothing (a rootless XWayland).
    void captureFromWindow() { m_fromWindow = true; }
    // Whether images are read from the window's own contents.
    bool capturesFromWindow() const { return m_fromWindow; }
    // The window's state in words, for a failure's message.
    std::string describeWindow();

    // For a failure's message: what the last wait that ran out waited for,
    // how long and what it saw last, what the program wrote to stderr, and
    // the command line and environment it was started with.
    std::string report() const;

    std::chrono::milliseconds sinceStart() const;
    // How often waits look at the screen; finer for timing, coarser to
    // leave the machine to the program.
    void setPollInterval(std::chrono::milliseconds interval) { m_poll = interval; }

private:
    XClient m_x;
    std::unique_ptr<Process> m_process;
    XWindow m_window = 0;
    std::string m_lastWait;
    bool m_fromWindow = false;
    std::string m_elsewhere;
    pid_t m_owner = 0;
    std::string m_startedAs;
    std::chrono::milliseconds m_poll{10};
    std::chrono::steady_clock::time_point m_started;
};

} // namespace harness
