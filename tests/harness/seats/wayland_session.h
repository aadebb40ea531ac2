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

    // WAYLAND_DISPLAY, DISPLAY (the XWayland server) and XDG_RUNTIME_DIR.
    const std::map<std::string, std::string>& environment() const { return m_env; }
    const std::string& xDisplay() const { return m_env.at("DISPLAY"); }

private:
    // Its runtime folder (made private, as a session's is).
    CaseFolder m_folder;
    std::unique_ptr<Process> m_compositor;
    std::map<std::string, std::string> m_env;
};

} // namespace harness
