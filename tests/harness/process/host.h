// Which programs a case needs are installed, and loopback ports for the
// servers a case starts, so that a case says what it lacks instead of failing.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace harness {

// Where the shell finds `name`, or "" where it is not installed.
std::string commandPath(const std::string& name);

// The first of `programs` (program, Debian package) that is not installed,
// said with its package; "" where all are.
std::string missing(const std::vector<std::pair<std::string, std::string>>& programs);

// Whether something takes TCP connections at this loopback port (IPv4 or
// IPv6).
bool acceptsConnections(int port);

// A loopback TCP port nobody listens on now.
int freeLoopbackPort();

} // namespace harness
