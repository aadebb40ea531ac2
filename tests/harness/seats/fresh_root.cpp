#include "seats/fresh_root.h"

#include "process/host.h"

#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace harness {

FreshRoot::FreshRoot(const std::string& sourceDir, const std::string& codename,
                     const std::string& arch)
{
    if (geteuid() != 0)
        m_unavailable = "a root of its own needs root here: ./scripts/debian/root mounts and "
                        "chroots, and a test calls no sudo";
    else if (const char* inside = std::getenv("OPENGL_TEST_ROOT"))
        m_unavailable = std::string("this runs in a root of the project's own (") + inside +
                        "): a fresh root is started from the machine itself, never nested in "
                        "another";
    else
        m_unavailable = missing(
            {{"debootstrap", "debootstrap"}, {"unshare", "util-linux"}, {"nsenter", "util-linux"}});
    if (!m_unavailable.empty())
        return;

    // The root's command says its process ID, then reads the pipe until the
    // case closes it; its process is the one inside the root's mount
    // namespace and chroot, which run() and command() enter.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    fcntl(fds[0], F_SETFD, 0);
    m_hold = fds[1];
    const std::string holder = "echo \"fresh root ready $$\" >&2; exec cat /proc/self/fd/" +
                               std::to_string(fds[0]) + " >/dev/null";
    std::vector<std::string> argv = {sourceDir + "/scripts/debian/root", "--scratch"};
    if (!arch.empty())
        argv.insert(argv.end(), {"--arch", arch});
    argv.insert(argv.end(), {codename, "sh", "-c", holder});
    m_root = std::make_unique<Process>(argv);
    close(fds[0]);

    const std::string mark = "fresh root ready ";
    const bool settled = waitFor(
        [&] { return m_root->errorOutput().find(mark) != std::string::npos || !m_root->running(); },
        kRootMade, std::chrono::milliseconds(50));
    const std::string said = m_root->errorOutput();
    const auto at = said.find(mark);
    if (at != std::string::npos && m_root->running()) {
        m_pid = said.substr(at + mark.size(), said.find('\n', at) - at - mark.size());
        return;
    }
    const std::string made = "./scripts/debian/root --scratch " +
                             (arch.empty() ? "" : "--arch " + arch + " ") + codename;
    m_failure = settled ? made + " ended before its root was ready: " + said
                        : made + " was not ready within " + describeBound(kRootMade) + ": " + said;
}

FreshRoot::~FreshRoot()
{
    if (m_hold < 0)
        return;
    // Its command ends, and the script removes what the root changed; only
    // what is left after the bound is made to end.
    close(m_hold);
    m_root->waitExit(kReply, std::chrono::milliseconds(20));
}

std::vector<std::string> FreshRoot::command(const std::vector<std::string>& argv) const
{
    // nsenter forks only to enter a PID namespace, which the root has not
    // got, and env runs what it is given as itself: the program runs as the
    // process started, in the root's top folder (nsenter's own --wd=DIR
    // was seen to leave it in a folder outside the root).
    std::vector<std::string> line = {"nsenter", "--target", m_pid, "--mount", "--root",
                                     "--wd",    "env",      "-C",  "/"};
    line.insert(line.end(), argv.begin(), argv.end());
    return line;
}

std::string FreshRoot::run(const std::string& command, int* status) const
{
    std::string line;
    for (const std::string& word : this->command(
             {"env", "-i", "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
              "HOME=/root", "USER=root", "LOGNAME=root", "LC_ALL=C.UTF-8", "TERM=dumb", "sh", "-c",
              command}))
        line += shellQuoted(word) + " ";
    return runCommand(line + "</dev/null 2>&1", status);
}

} // namespace harness
