/*
 * Runs Python's HTTP server as a child process on a loopback port, and returns once that port
 * takes connections. Each try picks a port, starts a server on it and waits until the port answers
 * or the process ends. Only a server that ended because its address was in use leads to another
 * try; other failures throw.
 */
#include "seats/file_server.h"

#include "process/bounds.h"
#include "process/host.h"

#include <stdexcept>

namespace harness {

FileServer::FileServer(const std::string& folder)
{
    if (!(m_unavailable = missing({{"python3", "python3"}})).empty())
        return;
    // Another program may take the port found free before the server does:
    // then another port.
    for (int tries = 0; tries < 10; ++tries) {
        const int port = freeLoopbackPort();
        m_server = std::make_unique<Process>(
            std::vector<std::string>{"python3", "-m", "http.server", "--bind", "127.0.0.1",
                                     "--directory", folder, std::to_string(port)},
            std::map<std::string, std::string>{{"PYTHONUNBUFFERED", "1"}});
        const bool settled =
            waitFor([&] { return acceptsConnections(port) || !m_server->running(); });
        // A connection may have been taken by another program that got the port first, so the
        // server must still be running too.
        if (settled && m_server->running()) {
            m_url = "http://127.0.0.1:" + std::to_string(port);
            return;
        }
        if (!settled)
            throw std::runtime_error("the file server took no connection on port " +
                                     std::to_string(port) + " within " + describeBound(kReply) +
                                     ": " + log());
        if (log().find("Address already in use") == std::string::npos)
            throw std::runtime_error("the file server ended before it took connections: " + log());
    }
    throw std::runtime_error("the file server found no free loopback port in 10 tries: " + log());
}

} // namespace harness
