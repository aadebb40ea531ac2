// An xrdp session of the case's own, as a person gets one: xrdp on a
// loopback port, its session manager, a local user made for the case (and
// removed with it), xorgxrdp's Xorg with openbox in the session, and
// FreeRDP's client on the person's own display.
#pragma once

#include "process/case_folder.h"
#include "process/process.h"
#include "seats/local_user.h"
#include "seats/virtual_display.h"
#include "screen/x_authority.h"

#include <map>
#include <memory>
#include <string>

namespace harness {

class RdpSession {
public:
    explicit RdpSession(const CaseFolder& folder);
    ~RdpSession();
    RdpSession(const RdpSession&) = delete;
    RdpSession& operator=(const RdpSession&) = delete;

    // Why it cannot run here; empty once it does.
    const std::string& unavailable() const { return m_unavailable; }
    // The session's X display, and the person's, where the client runs.
    const std::string& display() const { return m_display; }
    const std::string& nearDisplay() const { return m_near ? m_near->display() : m_display; }
    // What a program started in the session gets: the session user's X
    // authority among it, which this test's connections use too.
    std::map<std::string, std::string> environment() const;

private:
    // Removed last, once the servers below have gone, with every process
    // the session left running as it (its X server, its programs).
    std::unique_ptr<LocalUser> m_user;
    std::string m_unavailable;
    std::string m_client;
    std::string m_display;
    std::string m_xAuthority;
    std::unique_ptr<Process> m_sesman;
    std::unique_ptr<Process> m_xrdp;
    std::unique_ptr<VirtualDisplay> m_near;
    std::unique_ptr<Process> m_viewer;
    std::unique_ptr<ScopedAuthority> m_authority;
};

} // namespace harness
