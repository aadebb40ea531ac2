// An sshd of the case's own on a loopback port, taking this user's login
// with a key of the case's: nothing of the user's (~/.ssh, ~/.Xauthority,
// the machine's sshd) is read or written.
#pragma once

#include "process/case_folder.h"
#include "process/process.h"

#include <memory>
#include <string>
#include <vector>

namespace harness {

class SshServer {
public:
    explicit SshServer(const CaseFolder& folder);
    ~SshServer();
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    // Why it cannot run here; empty once it does.
    const std::string& unavailable() const { return m_unavailable; }
    // ssh with the options `forwarding` (-X, -Y, or -X with
    // ForwardX11Trusted=no) running `program` on the far side,
    // with the environment a quiet desktop gives, apart from DISPLAY, which
    // is sshd's forwarded one, and the session bus: a login over ssh has
    // none, so D-Bus would autolaunch one for whoever asks.
    std::vector<std::string> command(const std::vector<std::string>& forwarding,
                                     const std::vector<std::string>& program) const;

private:
    const CaseFolder& m_folder;
    std::string m_unavailable;
    int m_port = 0;
    std::unique_ptr<Process> m_server;
};

} // namespace harness
