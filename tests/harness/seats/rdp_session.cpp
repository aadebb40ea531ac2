#include "seats/rdp_session.h"

#include "process/bounds.h"
#include "process/host.h"
#include "screen/x_client.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace harness {

namespace {

// xrdp's text configs with some of their lines replaced: `replace` maps a
// line's start ("port=") to the whole line that takes its place.
std::string configWith(const std::string& path, const std::map<std::string, std::string>& replace)
{
    std::ifstream in(path);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        for (const auto& [start, whole] : replace)
            if (line.rfind(start, 0) == 0)
                line = whole;
        out += line + "\n";
    }
    return out;
}

} // namespace

RdpSession::RdpSession(const CaseFolder& folder)
{
    m_unavailable = missing({{"xrdp", "xrdp"}, {"xrdp-sesman", "xrdp"}});
    for (const char* client : {"xfreerdp3", "xfreerdp"})
        if (m_client.empty() && !commandPath(client).empty())
            m_client = client;
    if (m_unavailable.empty() && m_client.empty())
        m_unavailable = "no FreeRDP client (Debian's package freerdp3-x11, or freerdp2-x11 "
                        "on Debian 12)";
    if (m_unavailable.empty() && !fs::exists("/etc/X11/xrdp/xorg.conf"))
        m_unavailable = "xorgxrdp is not installed";
    if (m_unavailable.empty() && geteuid() != 0)
        m_unavailable = "an xrdp session needs root here: its session manager starts the "
                        "session as a local user the case makes";
    // xrdp finds its session manager at the port of the machine's own
    // sesman.ini; one already there (the machine's service) is not ours.
    if (m_unavailable.empty() && acceptsConnections(3350))
        m_unavailable = "the session manager's port, 3350, is taken (the machine's own "
                        "xrdp-sesman?)";
    if (!m_unavailable.empty())
        return;

    const std::string home = folder / "home";
    const std::string password = "Rdp-" + std::to_string(getpid()) + "-test";
    m_user = std::make_unique<LocalUser>(home, password);
    if (!(m_unavailable = m_user->unavailable()).empty())
        return;
    fs::create_directories(home);
    fs::create_directories(folder.path() / "session");
    runCommand("chown " + m_user->name() + " " + shellQuoted(home) + " " +
               shellQuoted(folder / "session"));
    fs::permissions(folder.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const std::string told = folder / "session/display";
    const std::string session =
        folder.write("session.sh",
                     "#!/bin/sh\necho \"$DISPLAY\" > " + told + ".new && mv " + told + ".new " +
                         told + "\nopenbox --sm-disable\n",
                     fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // The session manager takes the first display from its offset that
    // has no socket in this root's /tmp; a server of another root (the
    // package's build beside the suite) may hold that number's abstract
    // socket, where the session's X server then cannot listen and its
    // clients reach that other server. A number free of both, far from
    // where the servers that pick their own start (at 0), keeps them
    // apart.
    const std::string first = std::to_string(freeDisplayNumber(400 + getpid() % 100));
    const std::string sesman = folder.write(
        "sesman.ini", configWith("/etc/xrdp/sesman.ini",
                                 {{"X11DisplayOffset=", "X11DisplayOffset=" + first},
                                  {"#MaxDisplayNumber=", "MaxDisplayNumber=65535"},
                                  {"DefaultWindowManager=", "DefaultWindowManager=" + session},
                                  {"EnableUserWindowManager=", "EnableUserWindowManager=false"},
                                  {"LogFile=", "LogFile=" + folder / "sesman.log"},
                                  {"EnableSyslog=", "EnableSyslog=false"}}));
    const int port = freeLoopbackPort();
    // A key and certificate of the case's own for TLS, which current
    // clients ask for (classic RDP security fails between FreeRDP 3.32
    // and xrdp 0.10.6), readable by the user xrdp runs as, unlike the
    // machine's.
    runCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
               "-keyout " +
               folder / "key.pem" + " -out " + folder / "cert.pem" + " 2>&1 && chmod 644 " +
               folder / "key.pem");
    const std::string xrdp =
        folder.write("xrdp.ini",
                     configWith("/etc/xrdp/xrdp.ini",
                                {{"port=3389", "port=tcp://127.0.0.1:" + std::to_string(port)},
                                 {"certificate=", "certificate=" + folder / "cert.pem"},
                                 {"key_file=", "key_file=" + folder / "key.pem"},
                                 {"LogFile=", "LogFile=" + folder / "xrdp.log"},
                                 {"EnableSyslog=", "EnableSyslog=false"}}),
                     // xrdp reads it again once it runs as its own user.
                     fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    m_sesman = std::make_unique<Process>(
        std::vector<std::string>{"xrdp-sesman", "--nodaemon", "--config", sesman});
    m_xrdp =
        std::make_unique<Process>(std::vector<std::string>{"xrdp", "--nodaemon", "--config", xrdp});
    if (!waitFor([&] { return acceptsConnections(port) || !m_xrdp->running(); }) ||
        !m_xrdp->running())
        throw std::runtime_error("xrdp did not start: " + m_xrdp->errorOutput());

    m_near = std::make_unique<VirtualDisplay>();
    if (!(m_unavailable = m_near->unavailable()).empty())
        return;
    // Lossless: 24-bit colour, no graphics pipeline. At 32 bits xrdp
    // 0.10 (Debian 13 on) sends the screen lossily, up to 37 levels
    // off in a channel; xrdp 0.9 sends both exactly.
    m_viewer = std::make_unique<Process>(
        std::vector<std::string>{m_client, "/v:127.0.0.1:" + std::to_string(port),
                                 "/u:" + m_user->name(), "/p:" + password, "/cert:ignore",
                                 "/size:1024x768", "/bpp:24", "-gfx", "-wallpaper"},
        m_near->environment());
    std::string display;
    waitFor(
        [&] {
            std::ifstream in(told);
            return static_cast<bool>(std::getline(in, display)) || !m_viewer->running();
        },
        kSessionStart);
    if (display.empty())
        throw std::runtime_error(
            "no session started; the client said: " + m_viewer->errorOutput() +
            "; the session manager said: " + runCommand("tail -n 20 " + folder / "sesman.log") +
            "; xrdp said: " +
            runCommand("grep -E 'ERROR|WARN' " + folder / "xrdp.log" + " | tail -n 20"));
    m_display = display;
    // The session's X server lets in the holders of its user's cookie.
    m_xAuthority = home + "/.Xauthority";
    m_authority = std::make_unique<ScopedAuthority>(m_xAuthority);
    XClient remote(m_display);
    if (!waitFor([&] { return remote.windowManagerName().has_value(); }))
        throw std::runtime_error("openbox did not start in the session");
}

RdpSession::~RdpSession() = default;

std::map<std::string, std::string> RdpSession::environment() const
{
    auto env = quietDesktopEnv(m_display);
    env["XAUTHORITY"] = m_xAuthority;
    return env;
}

} // namespace harness
