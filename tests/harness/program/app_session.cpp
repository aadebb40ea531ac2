/*
 * Starts a program as a child process on an X display and polls that display for its window, size,
 * canvas and pixels. waitForWindow stores the window that the other queries read;
 * waitForFirstFrame and waitForCanvas call it themselves, while the rest need it found beforehand.
 * When one of these three waits fails, it leaves a sentence in m_lastWait, which report() joins
 * with the program's stderr and its start command.
 */
#include "program/app_session.h"

#include "seats/virtual_display.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <sstream>

namespace harness {

AppSession::AppSession(const std::vector<std::string>& command, const std::string& display,
                       const std::map<std::string, std::string>& extraEnv)
    : m_x(display)
{
    auto env = quietDesktopEnv(display);
    // The caller's values are applied last, so they win over the quiet desktop's defaults.
    for (const auto& [name, value] : extraEnv)
        env[name] = value;
    // Values and words are quoted for the shell, so the line in report() can be pasted into one.
    for (const auto& [name, value] : env)
        m_startedAs += name + "=" + shellQuoted(value) + " ";
    for (const auto& word : command)
        m_startedAs += shellQuoted(word) + " ";
    // Read before the process is created, so that sinceStart() includes the cost of starting it.
    m_started = std::chrono::steady_clock::now();
    m_process = std::make_unique<Process>(command, env);
}

std::chrono::milliseconds AppSession::sinceStart() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 m_started);
}

Image AppSession::captureClient()
{
    return m_fromWindow ? m_x.captureWindow(m_window) : m_x.capture(clientArea());
}

bool AppSession::waitForWindow(std::chrono::milliseconds native)
{
    // A process that has ended shows no window later: no need to wait on.
    if (!m_window)
        waitFor(
            [&] {
                // The zero timeout leaves the waiting to waitFor, whose condition also notices
                // that the process has ended. A window once found is kept, and later calls return
                // without searching.
                m_window = m_x.findWindow(
                    "OpenGL Test",
                    !m_elsewhere.empty() ? std::nullopt : std::optional<pid_t>(m_process->pid()),
                    std::chrono::milliseconds(0));
                return m_window != 0 || !m_process->running();
            },
            native, m_poll);
    if (!m_window)
        m_lastWait =
            (m_process->running() ? "waited " + describeBound(native) + " for"
                                  : "the process ended " + std::to_string(sinceStart().count()) +
                                        " ms after start, without") +
            " a window titled \"OpenGL Test\"";
    return m_window != 0;
}

pid_t AppSession::windowOwner()
{
    if (m_elsewhere.empty())
        return m_process->pid();
    if (m_owner)
        return m_owner;
    // Its first window can be a report, shown before the frame has one.
    std::error_code error;
    // /proc/<pid>/exe gives a resolved path, so symbolic links in the wanted one are resolved too.
    // If that fails, `wanted` is empty and no process matches.
    const auto wanted = std::filesystem::canonical(m_elsewhere, error);
    for (const pid_t owner : m_x.owners()) {
        const auto running =
            std::filesystem::read_symlink("/proc/" + std::to_string(owner) + "/exe", error);
        // `error` is set anew by each read, so a process that has gone or may not be inspected is
        // passed over and the search goes on.
        if (!error && running == wanted)
            return m_owner = owner;
    }
    return 0;
}

std::string AppSession::describeWindow()
{
    const Rect area = clientArea();
    std::ostringstream out;
    out << "the window " << (m_x.isViewable(m_window) ? "viewable" : "not viewable")
        << ", its client area " << area.width << "x" << area.height << " at " << area.x << ","
        << area.y;
    if (!m_process->running())
        out << ", and the process had ended";
    return out.str();
}

std::optional<std::chrono::milliseconds>
AppSession::waitForFirstFrame(std::chrono::milliseconds native)
{
    // Taken before the window is waited for, so both steps share one bound: if it is 5 s and the
    // window shows after 3 s, 2 s remain for the drawing.
    const auto deadline = std::chrono::steady_clock::now() + bound(native);
    if (!waitForWindow(native))
        return std::nullopt;
    std::string centre = "no shot taken";
    const bool shown = pollUntil(
        [&] {
            // True only ends the polling here; the check after the loop tells an ended process
            // from a drawn frame.
            if (!m_process->running())
                return true;
            const Rect area = clientArea();
            if (area.width <= 0 || !m_x.isViewable(m_window))
                return false;
            // The centre pixel is the lit side of the sphere once drawn.
            const Image shot =
                m_fromWindow
                    ? m_x.captureWindow(m_window)
                    : m_x.capture({area.x + area.width / 2, area.y + area.height / 2, 1, 1});
            if (shot.pixels.empty())
                return false;
            // A shot of the screen is 1 x 1, so this reads pixel 0,0; a window shot of 600 x 400
            // is read at 300,200.
            const Rgb pixel = shot.at(shot.width / 2, shot.height / 2);
            centre = "the centre pixel " + std::to_string(pixel.r) + "," + std::to_string(pixel.g) +
                     "," + std::to_string(pixel.b);
            // Blue alone decides: 201 passes, 200 does not.
            return pixel.b > 200;
        },
        deadline, m_poll);
    // The process is checked again, so one that showed its frame and then ended still counts as a
    // failure.
    if (!shown || !m_process->running()) {
        m_lastWait =
            (m_process->running() ? "waited " + describeBound(native) + " for"
                                  : "the process ended " + std::to_string(sinceStart().count()) +
                                        " ms after start, before") +
            " the first frame (the sphere's lit centre); last seen: " + describeWindow() + ", " +
            centre;
        return std::nullopt;
    }
    const auto after = sinceStart();
    std::cout << "first frame " << after.count() << " ms after start (bound "
              << describeBound(native) << ")\n";
    return after;
}

::testing::AssertionResult AppSession::waitForClientSize(int width, int height,
                                                         std::chrono::milliseconds native)
{
    const auto size = [](const Rect& area) {
        return std::to_string(area.width) + "x" + std::to_string(area.height);
    };
    // Uses the window already found and leaves m_lastWait alone; the failure's text travels in the
    // returned assertion result.
    return waitUntil(
        "a client area of " + size({0, 0, width, height}),
        [&] {
            const Rect area = clientArea();
            return area.width == width && area.height == height;
        },
        [&] { return size(clientArea()); }, native);
}

XWindow AppSession::waitForCanvas(std::chrono::milliseconds native)
{
    XWindow canvas = 0;
    if (!waitForWindow(native))
        return 0;
    const bool found =
        waitFor([&] { return (canvas = canvasFillingClientArea()) != 0; }, native, m_poll);
    if (!found) {
        // `canvas` is 0 here even where a child exists but is misplaced or not viewable, so the
        // child is looked up again to describe it.
        const XWindow child = m_x.largestChild(m_window);
        const Rect inside = child ? m_x.geometry(child) : Rect{};
        m_lastWait =
            "waited " + describeBound(native) +
            " for the canvas to fill the client area; last seen: " + describeWindow() +
            (child ? ", its largest child " + std::to_string(inside.width) + "x" +
                         std::to_string(inside.height) + " at " + std::to_string(inside.x) + "," +
                         std::to_string(inside.y) + (m_x.isViewable(child) ? "" : ", not viewable")
                   : ", no child window");
    }
    return found ? canvas : 0;
}

XWindow AppSession::canvasFillingClientArea()
{
    const XWindow canvas = m_x.largestChild(m_window);
    if (!canvas || !m_x.isViewable(canvas))
        return 0;
    const Rect inside = m_x.geometry(canvas);
    const Rect area = clientArea();
    // Position and size must both match: a canvas of 598 x 574 in a client area of 598 x 575 is
    // refused. The width test keeps two empty rectangles from counting as a match.
    const bool fills = inside.x == area.x && inside.y == area.y && inside.width == area.width &&
                       inside.height == area.height && area.width > 0;
    return fills ? canvas : 0;
}

std::string AppSession::report() const
{
    std::string log = m_process->errorOutput();
    // Only the end is kept: of 2500 bytes the first 500 give way to "...".
    if (log.size() > 2000)
        log = "..." + log.substr(log.size() - 2000);
    // A later wait that succeeds does not clear m_lastWait, so this may tell of an earlier wait
    // than the latest one.
    return (m_lastWait.empty() ? "no wait ran out" : m_lastWait) +
           "; the program's stderr: " + (log.empty() ? "(nothing)" : log) +
           "; it was started as: " + m_startedAs + "(over the test's own environment)";
}

} // namespace harness
