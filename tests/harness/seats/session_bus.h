// A D-Bus session bus of the case's own, as a login session has one: its
// own dbus-daemon, listening on a socket of the case's, ended when the
// seat goes.
#pragma once

#include "process/process.h"

#include <map>
#include <memory>
#include <string>

namespace harness {

class SessionBus {
public:
    // Listens at `socket`. What the bus starts (the accessibility bus and
    // registry) keeps its sockets in `runtime`, the session's runtime
    // folder, as in a login session, not in the caller's home, where the
    // cases running beside this one would share them; it inherits `env`
    // too.
    SessionBus(const std::string& runtime, const std::string& socket,
               const std::map<std::string, std::string>& env = {});
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // Why it cannot be had here (dbus-daemon is not installed); empty once
    // it runs.
    const std::string& unavailable() const { return m_unavailable; }
    // DBUS_SESSION_BUS_ADDRESS for it.
    const std::string& address() const { return m_address; }

private:
    std::string m_unavailable;
    std::string m_address;
    std::unique_ptr<Process> m_daemon;
};

} // namespace harness
