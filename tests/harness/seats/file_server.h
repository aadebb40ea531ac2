// A folder served over HTTP on loopback, as a web server would serve a
// published apt repository: Python's static file server (Debian's python3),
// bound to 127.0.0.1 on a free port, ended with the object.
#pragma once

#include "process/process.h"

#include <memory>
#include <string>

namespace harness {

class FileServer {
public:
    // Serves `folder`, and takes connections when this returns, where
    // unavailable() is empty.
    explicit FileServer(const std::string& folder);
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    // The server is not installed here; empty where it runs.
    const std::string& unavailable() const { return m_unavailable; }
    // "http://127.0.0.1:PORT", with no slash at the end.
    const std::string& url() const { return m_url; }
    // Every request it answered, a line each with its status, for a
    // failure's message.
    std::string log() const { return m_server ? m_server->errorOutput() : ""; }

private:
    std::string m_unavailable;
    std::string m_url;
    std::unique_ptr<Process> m_server;
};

} // namespace harness
