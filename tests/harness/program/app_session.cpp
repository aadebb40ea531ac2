#include "program/app_session.h"

#include "judge/scene_checks.h"
#include "judge/scene_pixels.h"
#include "judge/settled.h"
#include "seats/virtual_display.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>

namespace harness {

AppSession::AppSession(const std::vector<std::string>& command, const std::string& display,
                       const std::map<std::string, std::string>& extraEnv)
    : m_x(display)
{
    auto env = quietDesktopEnv(display);
    for (const auto& [name, value] : extraEnv)
        env[name] = value;
    for (const auto& [name, value] : env)
        m_startedAs += name + "=" + shellQuoted(value) + " ";
    for (const auto& word : command)
        m_startedAs += shellQuoted(word) + " ";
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
                m_window = m_x.findWindow("OpenGL Test",
                                          m_anyProcess ? std::nullopt
                                                       : std::optional<pid_t>(m_process->pid()),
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
    const auto deadline = std::chrono::steady_clock::now() + bound(native);
    if (!waitForWindow(native))
        return std::nullopt;
    std::string centre = "no shot taken";
    const bool shown = pollUntil(
        [&] {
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
            const Rgb pixel = shot.at(shot.width / 2, shot.height / 2);
            centre = "the centre pixel " + std::to_string(pixel.r) + "," + std::to_string(pixel.g) +
                     "," + std::to_string(pixel.b);
            return pixel.b > 200;
        },
        deadline, m_poll);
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
    const bool fills = inside.x == area.x && inside.y == area.y && inside.width == area.width &&
                       inside.height == area.height && area.width > 0;
    return fills ? canvas : 0;
}

Image AppSession::settledImage(Shows shows, std::chrono::milliseconds native)
{
    // Two equal shots can still catch a state between a resize of the frame
    // and the end of its layout on a loaded machine: the frame's own
    // background before the canvas is repainted, or the canvas's window not
    // yet placed over the client area. The scene's image is made of scene
    // pixels only, by a canvas that covers the client area exactly.
    // And a program still drawing (slowly, where it is emulated) can leave
    // the last frame's image on screen for longer than the pause: it must
    // have used no CPU between the two shots.
    double cpuAtShot = -1;
    double cpuAtShotBefore = -1;
    const auto idle = [&] { return cpuAtShot - cpuAtShotBefore < 0.001; };
    return settled(
        "the program's image",
        [&] {
            cpuAtShotBefore = cpuAtShot;
            cpuAtShot = m_process->cpuSeconds();
            return captureClient();
        },
        [&](const Image& image) -> std::string {
            if (!idle())
                return "the program still using CPU";
            const auto stray =
                std::find_if_not(image.pixels.begin(), image.pixels.end(), isScenePixel);
            if (stray != image.pixels.end()) {
                const long at = stray - image.pixels.begin();
                return "a pixel the scene cannot draw at " + std::to_string(at % image.width) +
                       "," + std::to_string(at / image.width) + ": " + std::to_string(stray->r) +
                       "," + std::to_string(stray->g) + "," + std::to_string(stray->b);
            }
            if (shows == Shows::Sphere && !findSphere(image).found)
                return "no sphere";
            if (canvasFillingClientArea() == 0)
                return "the canvas not filling the client area (" + describeWindow() + ")";
            return "";
        },
        std::chrono::milliseconds(50), native,
        [&](const Image& image) {
            std::string wrong = drawnWrong(image, idle());
            if (!wrong.empty() && !m_floor.empty()) {
                const auto difference =
                    compareImages(image, bareGlxImage(m_floor, image.width, image.height), 0);
                wrong += "; against the bare GLX image at that size " +
                         std::to_string(difference.strays) + " pixels differ, " +
                         difference.describeFirst() + " (seen against expected)";
            }
            return wrong;
        });
}

std::string AppSession::drawnWrong(const Image& image, bool idle, const Image* expected)
{
    // Finished: the same twice, the program idle and its canvas in place,
    // and what shows is the program's alone: its window's own contents, or
    // a screen that no compositing manager blends, or one that shows just
    // what the canvas holds.
    const XWindow canvas = canvasFillingClientArea();
    if (!idle || canvas == 0 ||
        !(m_fromWindow || !m_x.hasCompositingManager() || m_x.captureWindow(canvas) == image))
        return "";
    const std::string size = std::to_string(image.width) + "x" + std::to_string(image.height);
    // Wrong: a colour no frame on the way to the scene has,
    if (const std::string wrong = firstWrongScenePixel(image); !wrong.empty())
        return "a colour no frame of the scene has, " + wrong + ", in a " + size +
               " image seen twice running with the program idle";
    // or the sphere of the image waited for, in its place and at its size
    // (no frame of another size, nor one half shown), in other colours.
    if (!expected || image.width != expected->width || image.height != expected->height ||
        image == *expected)
        return "";
    const auto seen = findSphere(image);
    const auto asked = findSphere(*expected);
    const auto near = [](double a, double b, double by) { return std::abs(a - b) <= by; };
    if (!seen.found || !asked.found || !near(seen.centreX, asked.centreX, 1) ||
        !near(seen.centreY, asked.centreY, 1) || !near(seen.radiusX, asked.radiusX, 1) ||
        !near(seen.radiusY, asked.radiusY, 1) ||
        !near(static_cast<double>(seen.pixelCount), static_cast<double>(asked.pixelCount),
              asked.pixelCount / 100.0))
        return "";
    return "the sphere in its place and at its size, in other colours, in a " + size +
           " image seen twice running with the program idle";
}

std::string AppSession::report() const
{
    std::string log = m_process->errorOutput();
    if (log.size() > 2000)
        log = "..." + log.substr(log.size() - 2000);
    return (m_lastWait.empty() ? "no wait ran out" : m_lastWait) +
           "; the program's stderr: " + (log.empty() ? "(nothing)" : log) +
           "; it was started as: " + m_startedAs + "(over the test's own environment)";
}

} // namespace harness
