/*
 * Starts a viewer on a virtual display made for it; a missing tool or display leaves its reason in
 * m_unavailable and no viewer process.
 */
#include "seats/vnc_viewer.h"

#include "process/host.h"

namespace harness {

VncViewer::VncViewer(int port)
{
    if (!(m_unavailable = missing({{"xtightvncviewer", "xtightvncviewer"}})).empty())
        return;
    m_near = std::make_unique<VirtualDisplay>();
    if (!(m_unavailable = m_near->unavailable()).empty())
        return;
    m_display = m_near->display();
    m_viewer = std::make_unique<Process>(
        std::vector<std::string>{"xtightvncviewer", "-encodings", "raw", "-viewonly",
                                 "127.0.0.1::" + std::to_string(port)},
        m_near->environment());
}

// Members go in reverse order of declaration, so the viewer ends before its display.
VncViewer::~VncViewer() = default;

} // namespace harness
