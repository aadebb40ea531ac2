// A private headless Wayland compositor with XWayland, as a Wayland desktop
// offers it: the environment a program started on that desktop gets.
#pragma once

#include "process/case_folder.h"
#include "process/process.h"

#include <map>
#include <memory>
#include <string>

namespace harness {

class WaylandSession {
public:
    WaylandSession();
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    // Why it cannot be had here (weston or XWayland is not installed);
    // empty once it runs.
    const std::string& unavailable() const { return m_unavailable; }
    // The XWayland server's display, which the program is started on.
    const std::string& display() const { return m_env.at("DISPLAY"); }
    // WAYLAND_DISPLAY, DISPLAY and XDG_RUNTIME_DIR.
    const std::map<std::string, std::string>& environment() const { return m_env; }

private:
    // Its runtime folder (made private, as a session's is) and config.
    CaseFolder m_folder;
    std::string m_unavailable;
    std::unique_ptr<Process> m_compositor;
    // DISPLAY stays empty where the session is unavailable.
    std::map<std::string, std::string> m_env{{"DISPLAY", ""}};
};

} // namespace harness
