/*
 * Tells a case what the machine offers: installed programs, asked of the shell, and loopback ports
 * in use or free, tried with sockets.
 */
#include "process/host.h"

#include "process/process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace harness {

std::string commandPath(const std::string& name)
{
    std::string path = runCommand("command -v " + shellQuoted(name));
    while (!path.empty() && path.back() == '\n')
        path.pop_back();
    return path;
}

std::string missing(const std::vector<std::pair<std::string, std::string>>& programs)
{
    for (const auto& [program, package] : programs)
        if (commandPath(program).empty())
            return program + " is not installed (Debian's package " + package + ")";
    return "";
}

bool acceptsConnections(int port)
{
    // A server may listen on one family only, so a refusal on IPv4 still leaves IPv6 to try.
    for (const int family : {AF_INET, AF_INET6}) {
        const int fd = socket(family, SOCK_STREAM, 0);
        // A machine without IPv6 may refuse the socket itself; that family then counts as not
        // connected.
        if (fd < 0)
            continue;
        int connected = -1;
        if (family == AF_INET) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        } else {
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(port);
            address.sin6_addr = in6addr_loopback;
            connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        close(fd);
        if (connected == 0)
            return true;
    }
    return false;
}

int freeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays 0, which makes bind pick a free port; getsockname then reads back which one
    // it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free loopback port");
    // Gives the port up so that the case's server can bind it; nothing reserves it from here on.
    close(fd);
    return ntohs(address.sin_port);
}

} // namespace harness
