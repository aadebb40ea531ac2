#include "seats/local_user.h"

#include "process/host.h"
#include "process/process.h"

#include <stdexcept>
#include <unistd.h>

namespace harness {

LocalUser::LocalUser(const std::string& home, const std::string& password)
{
    if (geteuid() != 0)
        m_unavailable = "making a user needs root";
    else
        m_unavailable =
            missing({{"useradd", "passwd"}, {"userdel", "passwd"}, {"chpasswd", "passwd"}});
    if (!m_unavailable.empty())
        return;
    // One left by a case that was killed has its home where ours are.
    const std::string left = runCommand("getent passwd " + m_name);
    if (left.find(":/tmp/opengl-test-case-") != std::string::npos) {
        m_id = runCommand("id -u " + m_name + " | tr -d '\\n'");
        remove();
        m_id.clear();
    }
    for (int candidate = 61000 + getpid() % 1000; m_id.empty() && candidate < 65000;
         candidate += 1000) {
        const std::string uid = std::to_string(candidate);
        if (runCommand("getent passwd " + uid + "; pgrep -u " + uid).empty())
            m_id = uid;
    }
    const bool made =
        !m_id.empty() && runCommand("useradd -M -u " + m_id + " -d " + shellQuoted(home) +
                                    " -s /bin/sh " + m_name + " 2>&1 && echo made")
                                 .find("made") != std::string::npos;
    if (!made)
        throw std::runtime_error("cannot make the user " + m_name + ": " + left);
    runCommand("echo '" + m_name + ":" + password + "' | chpasswd");
}

LocalUser::~LocalUser()
{
    if (m_unavailable.empty())
        remove();
}

void LocalUser::remove() const
{
    // Asked to end first, so that its X server removes its lock file and
    // socket; what is left after 3 s is made to.
    const std::string gone = "i=0; while pgrep -u " + m_id +
                             " >/dev/null && [ $i -lt 30 ]; do sleep 0.1; i=$((i + 1)); done";
    if (!m_id.empty())
        runCommand("pkill -TERM -u " + m_id + "; " + gone + "; pkill -KILL -u " + m_id + "; " +
                   gone);
    runCommand("userdel " + m_name + " 2>&1");
}

} // namespace harness
