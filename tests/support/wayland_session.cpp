/*
 * Runs a headless weston with XWayland in a temporary runtime directory and waits for the log line
 * that names its X display. The environment for client programs is built from that name, the
 * socket and the directory. The destructor drops the compositor and then deletes the directory.
 */
#include "wayland_session.h"

#include <filesystem>
#include <regex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace support {

WaylandSession::WaylandSession()
{
    char dirTemplate[] = "/tmp/opengl-test-wayland-XXXXXX";
    if (!mkdtemp(dirTemplate))
        throw std::runtime_error("cannot create a runtime directory");
    m_runtimeDir = dirTemplate;
    // A runtime directory must be open to its owner alone.
    chmod(m_runtimeDir.c_str(), 0700);
    const std::string socket = "wayland-test";
    m_compositor = std::make_unique<Process>(
        std::vector<std::string>{"weston", "--backend=headless-backend.so", "--xwayland",
                                 "--socket=" + socket, "--width=1280", "--height=1024",
                                 "--idle-time=0"},
        std::map<std::string, std::string>{
            {"XDG_RUNTIME_DIR", m_runtimeDir}, {"WAYLAND_DISPLAY", ""}, {"DISPLAY", ""}});
    // The compositor names the X display it picked in its log.
    const std::regex listening("xserver listening on display (:[0-9]+)");
    // The match points into `log`, so that string must stay unchanged until the display name has
    // been copied into m_env.
    std::smatch match;
    std::string log;
    const bool ready = waitFor(
        [&] {
            log = m_compositor->errorOutput();
            return std::regex_search(log, match, listening) || !m_compositor->running();
        },
        std::chrono::seconds(20));
    // The wait also succeeds when weston exits, so an empty match is what reveals that failure.
    if (!ready || match.empty())
        throw std::runtime_error("weston with XWayland did not start: " + log);
    m_env = {{"WAYLAND_DISPLAY", socket},
             {"DISPLAY", match[1].str()},
             {"XDG_RUNTIME_DIR", m_runtimeDir}};
}

WaylandSession::~WaylandSession()
{
    m_compositor.reset();
    // An error in removing the directory is ignored, as a destructor must not throw.
    std::error_code ignored;
    std::filesystem::remove_all(m_runtimeDir, ignored);
}

} // namespace support
