/*
 * Starts a dbus-daemon on a Unix socket the caller names and returns once that socket exists. The
 * address is set even where the daemon is not installed, so unavailable() has to be asked before
 * it is used.
 */
#include "seats/session_bus.h"

#include "process/host.h"

#include <filesystem>
#include <stdexcept>

namespace harness {

SessionBus::SessionBus(const std::string& runtime, const std::string& socket,
                       const std::map<std::string, std::string>& env)
    : m_address("unix:path=" + socket)
{
    if (!(m_unavailable = missing({{"dbus-daemon", "dbus-daemon"}})).empty())
        return;
    auto daemonEnv = env;
    daemonEnv["XDG_RUNTIME_DIR"] = runtime;
    // Without forking, the daemon stays the very process that m_daemon holds.
    m_daemon = std::make_unique<Process>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=" + m_address},
        daemonEnv);
    if (!waitFor([&] { return std::filesystem::exists(socket); }))
        throw std::runtime_error("the test's session bus never made its socket: " +
                                 m_daemon->errorOutput());
}

SessionBus::~SessionBus() = default;

} // namespace harness
