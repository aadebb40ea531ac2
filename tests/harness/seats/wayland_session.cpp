#include "seats/wayland_session.h"

#include <stdexcept>

namespace harness {

WaylandSession::WaylandSession()
{
    const std::string runtime = m_folder.path().string();
    const std::string socket = "wayland-test";
    m_compositor = std::make_unique<Process>(
        std::vector<std::string>{"weston", "--backend=headless-backend.so", "--xwayland",
                                 "--socket=" + socket, "--width=1280", "--height=1024",
                                 "--idle-time=0"},
        std::map<std::string, std::string>{
            {"XDG_RUNTIME_DIR", runtime}, {"WAYLAND_DISPLAY", ""}, {"DISPLAY", ""}});
    // The compositor names the X display it picked in its log.
    const std::string marker = "xserver listening on display ";
    std::string log;
    std::string xDisplay;
    waitFor(
        [&] {
            log = m_compositor->errorOutput();
            const auto at = log.find(marker);
            if (at != std::string::npos) {
                const auto start = at + marker.size();
                xDisplay = log.substr(start, log.find_first_of(" \n", start) - start);
            }
            return !xDisplay.empty() || !m_compositor->running();
        },
        kSessionStart);
    if (xDisplay.empty())
        throw std::runtime_error("weston with XWayland did not start within " +
                                 describeBound(kSessionStart) + ": " + log);
    m_env = {{"WAYLAND_DISPLAY", socket}, {"DISPLAY", xDisplay}, {"XDG_RUNTIME_DIR", runtime}};
}

WaylandSession::~WaylandSession()
{
    m_compositor.reset();
}

} // namespace harness
