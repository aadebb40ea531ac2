// A tiling window manager of the case's own: i3 on an X display, or sway as
// a headless Wayland compositor with XWayland. Each takes commands through
// its own IPC socket (i3-msg, swaymsg), as a person's key bindings give them.
#pragma once

#include "process/case_folder.h"
#include "process/process.h"
#include "seats/virtual_display.h"

#include <map>
#include <memory>
#include <string>

namespace harness {

class TilingSession {
public:
    // `name`: "I3" or "Sway".
    TilingSession(const std::string& name, const CaseFolder& folder);
    ~TilingSession();
    TilingSession(const TilingSession&) = delete;
    TilingSession& operator=(const TilingSession&) = delete;

    // Why it cannot run here; empty once it does.
    const std::string& unavailable() const { return m_unavailable; }
    // The X display the program is started on (XWayland's, under sway).
    const std::string& display() const { return m_env.at("DISPLAY"); }
    // What a program started in the session gets.
    const std::map<std::string, std::string>& environment() const { return m_env; }
    // A command to the window manager for the program's window; what it
    // answered.
    std::string tell(const std::string& command) const;

private:
    std::string m_unavailable;
    std::string m_message;
    std::string m_socket;
    std::unique_ptr<VirtualDisplay> m_display;
    std::unique_ptr<Process> m_manager;
    // DISPLAY stays empty where the session is unavailable.
    std::map<std::string, std::string> m_env{{"DISPLAY", ""}};
};

} // namespace harness
