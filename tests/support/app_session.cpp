#include "app_session.h"

#include "virtual_display.h"

#include <algorithm>

namespace support {

bool isScenePixel(const Rgb& p)
{
    return p.isBlack() || (p.b >= p.r && p.b >= p.g && p.b > 50);
}

AppSession::AppSession(const std::string& executable, const std::string& display,
                       const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& extraEnv)
    : m_x(display)
{
    auto env = quietDesktopEnv(display);
    for (const auto& [name, value] : extraEnv)
        env[name] = value;
    std::vector<std::string> argv = {executable};
    argv.insert(argv.end(), args.begin(), args.end());
    m_started = std::chrono::steady_clock::now();
    m_process = std::make_unique<Process>(argv, env);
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
    const bool found = waitFor(
        [&] {
            canvas = m_x.largestChild(m_window);
            if (!canvas || !m_x.isViewable(canvas))
                return false;
            const Rect inside = m_x.geometry(canvas);
            const Rect area = clientArea();
            return inside.width == area.width && inside.height == area.height && area.width > 0;
        },
        timeout, m_poll);
    return found ? canvas : 0;
}

Image AppSession::settledImage(std::chrono::milliseconds timeout)
{
    // Two equal shots can still catch the frame's own background between a
    // resize of the canvas and its repaint on a loaded machine; the scene's
    // image is made of scene pixels only.
    return settled([this] { return captureClient(); },
                   [](const Image& image) {
                       return std::all_of(image.pixels.begin(), image.pixels.end(), isScenePixel);
                   },
                   std::chrono::milliseconds(50), timeout);
}

} // namespace support
