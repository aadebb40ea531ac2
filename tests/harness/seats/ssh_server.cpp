/*
 * Runs a private sshd on a loopback port and builds the ssh command lines that log in to it. The
 * constructor checks the tools, makes the keys, writes known_hosts, an xauth wrapper and the
 * server's config into the case's folder, then starts sshd and waits until it answers. command()
 * only puts together arguments from those same files and the port, so it is of use only where
 * unavailable() is empty. The folder is held by reference and has to outlive the object.
 */
#include "seats/ssh_server.h"

#include "process/bounds.h"
#include "process/host.h"
#include "seats/virtual_display.h"

#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace harness {

SshServer::SshServer(const CaseFolder& folder) : m_folder(folder)
{
    if ((m_unavailable = missing(
             {{"ssh", "openssh-client"}, {"ssh-keygen", "openssh-client"}, {"xauth", "xauth"}}))
            .size())
        return;
    // Looked for by its full path: /usr/sbin is often not on an ordinary user's PATH, and sshd
    // wants to be started by an absolute path.
    const std::string sshd = fs::exists("/usr/sbin/sshd") ? "/usr/sbin/sshd" : "";
    if (sshd.empty()) {
        m_unavailable = "sshd is not installed (Debian's package openssh-server)";
        return;
    }
    // Its privilege separation folder, which the service's start makes.
    // It stays, empty, as the service leaves it: another case's sshd may
    // still be taking connections through it.
    if (geteuid() == 0)
        fs::create_directories("/run/sshd");
    for (const char* key : {"host", "client"})
        runCommand("ssh-keygen -q -t ed25519 -N '' -C '' -f " + shellQuoted(folder / key));
    fs::copy_file(folder / "client.pub", folder / "authorized_keys");
    m_port = freeLoopbackPort();
    std::ifstream hostKey(folder / "host.pub");
    std::string type, key;
    hostKey >> type >> key;
    folder.write("known_hosts",
                 "[127.0.0.1]:" + std::to_string(m_port) + " " + type + " " + key + "\n");
    // The far side's X authority, where sshd's xauth keeps the
    // forwarded display's cookie.
    folder.write("xauth",
                 "#!/bin/sh\nXAUTHORITY=" + shellQuoted(folder / "far-xauthority") +
                     " exec xauth \"$@\"\n",
                 fs::perms::owner_all);
    const std::string config = folder.write(
        "sshd_config", "ListenAddress 127.0.0.1:" + std::to_string(m_port) + "\nHostKey " +
                           folder / "host" + "\nAuthorizedKeysFile " + folder / "authorized_keys" +
                           "\nPidFile none\nStrictModes no\nUsePAM no\n"
                           "PasswordAuthentication no\n"
                           "KbdInteractiveAuthentication no\n"
                           "PermitRootLogin prohibit-password\n"
                           "X11Forwarding yes\nX11UseLocalhost yes\n"
                           "XAuthLocation " +
                           folder / "xauth" + "\nPermitUserRC no\nPrintMotd no\nPrintLastLog no\n");
    // With -D sshd stays in the foreground, so m_server is the server itself and not a parent that
    // has already ended; -e sends its log to standard error.
    m_server = std::make_unique<Process>(std::vector<std::string>{sshd, "-D", "-e", "-f", config});
    // Up once it takes a connection.
    const bool listening = waitFor([&] {
        return runCommand("ssh-keyscan -p " + std::to_string(m_port) + " 127.0.0.1 2>/dev/null")
                       .find(type) != std::string::npos ||
               !m_server->running();
    });
    if (!listening || !m_server->running())
        throw std::runtime_error("sshd did not start: " + m_server->errorOutput());
}

SshServer::~SshServer() = default;

std::vector<std::string> SshServer::command(const std::vector<std::string>& forwarding,
                                            const std::vector<std::string>& program) const
{
    std::string unset;
    std::string set = " HOME=" + shellQuoted(m_folder / "") +
                      " XAUTHORITY=" + shellQuoted(m_folder / "far-xauthority");
    for (const auto& [name, value] : quietDesktopEnv("")) {
        if (name == "DISPLAY")
            continue;
        // With what quietDesktopEnv() gives, WAYLAND_DISPLAY and GDK_SCALE are unset for being
        // empty, the other three by name.
        if (value.empty() || name == "DBUS_SESSION_BUS_ADDRESS" || name == "NO_AT_BRIDGE" ||
            name == "GSETTINGS_BACKEND")
            unset += " -u " + name;
        else
            set += " " + name + "=" + shellQuoted(value);
    }
    // env reads its options only up to the first NAME=value, so the -u words come first.
    std::string remote = "env" + unset + set;
    for (const auto& word : program)
        remote += " " + shellQuoted(word);
    // -F /dev/null keeps the user's and the machine's ssh configuration out.
    std::vector<std::string> ssh = {"ssh", "-F", "/dev/null"};
    ssh.insert(ssh.end(), forwarding.begin(), forwarding.end());
    const std::vector<std::string> rest = {
        "-p",        std::to_string(m_port),
        "-i",        m_folder / "client",
        "-o",        "IdentitiesOnly=yes",
        "-o",        "BatchMode=yes",
        "-o",        "UserKnownHostsFile=" + (m_folder / "known_hosts"),
        "-o",        "GlobalKnownHostsFile=/dev/null",
        "-o",        "StrictHostKeyChecking=yes",
        "127.0.0.1", remote};
    ssh.insert(ssh.end(), rest.begin(), rest.end());
    return ssh;
}

} // namespace harness
