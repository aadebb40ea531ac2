#include "seats/wayland_session.h"

#include "process/host.h"
#include "seats/first_program.h"

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace harness {

WaylandSession::WaylandSession()
{
    if (!(m_unavailable = missing({{"weston", "weston"}, {"Xwayland", "xwayland"}})).empty())
        return;
    const std::string runtime = m_folder / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::string socket = "wayland-test";
    // Weston starts its autolaunch program once XWayland listens, with
    // DISPLAY set to it; a config of the case's own also keeps the caller's
    // weston.ini out. Weston runs it without a shell, so the script must be
    // executable where it is.
    const FirstProgram first(m_folder, {"DISPLAY"});
    const std::string config =
        m_folder.write("weston.ini", "[autolaunch]\npath=" + first.path() + "\n");
    m_compositor = std::make_unique<Process>(
        std::vector<std::string>{"weston", "--backend=headless-backend.so", "--xwayland",
                                 "--socket=" + socket, "--width=1280", "--height=1024",
                                 "--idle-time=0", "--config=" + config},
        std::map<std::string, std::string>{
            {"XDG_RUNTIME_DIR", runtime}, {"WAYLAND_DISPLAY", ""}, {"DISPLAY", ""}});
    const auto told = first.waitForValues(*m_compositor);
    if (told.empty() || told[0].empty())
        throw std::runtime_error(
            "weston with XWayland " +
            (m_compositor->running()
                 ? "did not start its first program within " + describeBound(kSessionStart)
                 : std::string("ended before its first program ran")) +
            ": " + m_compositor->errorOutput());
    m_env = {{"WAYLAND_DISPLAY", socket}, {"DISPLAY", told[0]}, {"XDG_RUNTIME_DIR", runtime}};
}

WaylandSession::~WaylandSession()
{
    m_compositor.reset();
}

} // namespace harness
