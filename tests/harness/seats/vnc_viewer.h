// A VNC viewer on the person's own display, a display of its own, showing
// the desktop of a VNC server on a loopback port as it receives it:
// losslessly, and without sending the person's input.
#pragma once

#include "process/process.h"
#include "seats/virtual_display.h"

#include <memory>
#include <string>

namespace harness {

class VncViewer {
public:
    explicit VncViewer(int port);
    ~VncViewer();
    VncViewer(const VncViewer&) = delete;
    VncViewer& operator=(const VncViewer&) = delete;

    // Why it cannot be had here (no viewer installed); empty once it runs.
    const std::string& unavailable() const { return m_unavailable; }
    // The person's display, where the viewer shows the remote screen.
    const std::string& display() const { return m_display; }
    Process& process() { return *m_viewer; }

private:
    std::string m_unavailable;
    std::string m_display;
    std::unique_ptr<VirtualDisplay> m_near;
    std::unique_ptr<Process> m_viewer;
};

} // namespace harness
