#include "app_session.h"

#include "virtual_display.h"

#include <algorithm>

namespace support {

bool isScenePixel(const Rgb& p)
{
    // Every lit pixel has blue above red and green by the blue light's
    // ambient share (some 40 levels, a little less after a 16-bit display's
    // rounding). White and the greys of a frame caught between a resize and
    // its repaint have all three about equal, and are not the scene.
    return p.isBlack() || (p.b > 50 && p.b >= p.r + 16 && p.b >= p.g + 16);
}

AppSession::AppSession(const std::vector<std::string>& command, const std::string& display,
                       const std::map<std::string, std::string>& extraEnv)
    : m_x(display)
{
    auto env = quietDesktopEnv(display);
    for (const auto& [name, value] : extraEnv)
        env[name] = value;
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

bool AppSession::waitForWindow(std::chrono::milliseconds timeout)
{
    if (!m_window)
        m_window = m_x.findWindow("OpenGL Test", m_process->pid(), timeout, m_poll);
    return m_window != 0;
}

std::optional<std::chrono::milliseconds>
AppSession::waitForFirstFrame(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!waitForWindow(timeout))
        return std::nullopt;
    const bool shown = waitFor(
        [this] {
            const Rect area = clientArea();
            if (area.width <= 0 || !m_x.isViewable(m_window))
                return false;
            // The centre pixel is the lit side of the sphere once drawn.
            const Image shot =
                m_fromWindow
                    ? m_x.captureWindow(m_window)
                    : m_x.capture({area.x + area.width / 2, area.y + area.height / 2, 1, 1});
            return !shot.pixels.empty() && shot.at(shot.width / 2, shot.height / 2).b > 200;
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                              std::chrono::steady_clock::now()),
        m_poll);
    if (!shown)
        return std::nullopt;
    return sinceStart();
}

XWindow AppSession::waitForCanvas(std::chrono::milliseconds timeout)
{
    XWindow canvas = 0;
    if (!waitForWindow(timeout))
        return 0;
    const bool found =
        waitFor([&] { return (canvas = canvasFillingClientArea()) != 0; }, timeout, m_poll);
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

Image AppSession::settledImage(Shows shows, std::chrono::milliseconds timeout)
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
    return settled(
        [&] {
            cpuAtShotBefore = cpuAtShot;
            cpuAtShot = m_process->cpuSeconds();
            return captureClient();
        },
        [&](const Image& image) {
            return cpuAtShot - cpuAtShotBefore < 0.001 &&
                   std::all_of(image.pixels.begin(), image.pixels.end(), isScenePixel) &&
                   (shows == Shows::AnyScene || findSphere(image).found) &&
                   canvasFillingClientArea() != 0;
        },
        std::chrono::milliseconds(50), timeout);
}

} // namespace support
