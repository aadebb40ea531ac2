// The program reached over the network as people reach it: a VNC desktop
// as its viewer shows it, an xrdp session as FreeRDP's client shows it, and
// a program started over ssh on the near display. Their servers are of the
// case's own, on loopback; the xrdp case makes a local user. They run where
// the machine is the project's own (a root of its release).
#include "app_session.h"
#include "case_clock.h"
#include "case_folder.h"
#include "local_servers.h"
#include "program_command.h"
#include "road_checks.h"
#include "scene_checks.h"
#include "virtual_display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using support::acceptsConnections;
using support::AppSession;
using support::CaseClock;
using support::CaseFolder;
using support::commandPath;
using support::freeLoopbackPort;
using support::Image;
using support::missing;
using support::programCommand;

void expectDrawsAndCloses(AppSession& app, std::function<Image()> seen = {},
                          std::chrono::milliseconds exitPoll = std::chrono::milliseconds(1))
{
    support::expectDrawsAndCloses(app, {FLOOR_EXE}, std::move(seen), exitPoll);
}

// --- VNC ----------------------------------------------------------------------

// The program in a VNC desktop (TigerVNC's Xvnc), judged from what a VNC
// viewer on another display receives, losslessly.
TEST(Vnc, TheViewerShowsTheBareGlxImageAndTheProgramClosesWithZero)
{
    CaseClock clock;
    if (const std::string why = missing(
            {{"Xvnc", "tigervnc-standalone-server"}, {"xtightvncviewer", "xtightvncviewer"}});
        !why.empty())
        GTEST_SKIP() << why;
    const int port = freeLoopbackPort();
    support::DisplayOptions remote;
    remote.serverProgram = "Xvnc";
    remote.windowManager = true;
    remote.serverArgs = {"-geometry",  "1024x768",       "-depth",
                         "24",         "-SecurityTypes", "None",
                         "-localhost", "-rfbport",       std::to_string(port)};
    support::VirtualDisplay server(remote);
    // The person's own display, where the viewer runs.
    support::VirtualDisplay near;
    support::Process viewer(
        {"xtightvncviewer", "-encodings", "raw", "-viewonly", "127.0.0.1::" + std::to_string(port)},
        support::quietDesktopEnv(near.name()));
    support::XClient nearX(near.name());
    // The viewer's desktop window: the remote screen at one to one.
    support::XWindow desktop = 0;
    ASSERT_TRUE(support::waitFor([&] {
                    desktop = nearX.descendantOfSize(nearX.root(), 1024, 768);
                    return desktop != 0 || !viewer.running();
                }) &&
                desktop)
        << "no viewer window showing the 1024 x 768 remote screen; the viewer said: "
        << viewer.errorOutput();

    AppSession app(programCommand(OPENGL_TEST_EXE), server.name());
    // The viewer draws the remote pointer into what it shows: off the canvas.
    app.x().movePointer(1000, 750);
    expectDrawsAndCloses(app, support::throughViewer(nearX, desktop, app));
}

// This test's own X connections use `path` while it lives.
class ScopedAuthority {
public:
    explicit ScopedAuthority(const std::string& path) { setenv("XAUTHORITY", path.c_str(), 1); }
    ~ScopedAuthority() { unsetenv("XAUTHORITY"); }
    ScopedAuthority(const ScopedAuthority&) = delete;
    ScopedAuthority& operator=(const ScopedAuthority&) = delete;
};

// --- RDP ------------------------------------------------------------------------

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

// An xrdp session of the case's own, as a person gets one: xrdp on a
// loopback port, its session manager, a local user made for the case (and
// removed with it), xorgxrdp's Xorg with openbox in the session, and
// FreeRDP's client on the person's own display.
class RdpSession {
public:
    explicit RdpSession(const CaseFolder& folder)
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
        m_user.make(home, password);
        fs::create_directories(home);
        fs::create_directories(folder.path() / "session");
        support::runCommand("chown " + m_user.name + " " + support::shellQuoted(home) + " " +
                            support::shellQuoted(folder / "session"));
        fs::permissions(folder.path(),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        m_told = folder / "session/display";
        const std::string session =
            folder.write("session.sh",
                         "#!/bin/sh\necho \"$DISPLAY\" > " + m_told + ".new && mv " + m_told +
                             ".new " + m_told + "\nopenbox --sm-disable\n",
                         fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        // The session manager takes the first display from its offset that
        // has no socket in this root's /tmp; a server of another root (the
        // package's build beside the suite) may hold that number's abstract
        // socket, where the session's X server then cannot listen and its
        // clients reach that other server. A number free of both, far from
        // where the servers that pick their own start (at 0), keeps them
        // apart.
        const std::string first = std::to_string(support::freeDisplayNumber(400 + getpid() % 100));
        const std::string sesman = folder.write(
            "sesman.ini", configWith("/etc/xrdp/sesman.ini",
                                     {{"X11DisplayOffset=", "X11DisplayOffset=" + first},
                                      {"#MaxDisplayNumber=", "MaxDisplayNumber=65535"},
                                      {"DefaultWindowManager=", "DefaultWindowManager=" + session},
                                      {"EnableUserWindowManager=", "EnableUserWindowManager=false"},
                                      {"LogFile=", "LogFile=" + folder / "sesman.log"},
                                      {"EnableSyslog=", "EnableSyslog=false"}}));
        m_port = freeLoopbackPort();
        // A key and certificate of the case's own for TLS, which current
        // clients ask for (classic RDP security fails between FreeRDP 3.32
        // and xrdp 0.10.6), readable by the user xrdp runs as, unlike the
        // machine's.
        support::runCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
                            "-keyout " +
                            folder / "key.pem" + " -out " + folder / "cert.pem" +
                            " 2>&1 && chmod 644 " + folder / "key.pem");
        const std::string xrdp = folder.write(
            "xrdp.ini",
            configWith("/etc/xrdp/xrdp.ini",
                       {{"port=3389", "port=tcp://127.0.0.1:" + std::to_string(m_port)},
                        {"certificate=", "certificate=" + folder / "cert.pem"},
                        {"key_file=", "key_file=" + folder / "key.pem"},
                        {"LogFile=", "LogFile=" + folder / "xrdp.log"},
                        {"EnableSyslog=", "EnableSyslog=false"}}),
            // xrdp reads it again once it runs as its own user.
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
        m_sesman = std::make_unique<support::Process>(
            std::vector<std::string>{"xrdp-sesman", "--nodaemon", "--config", sesman});
        m_xrdp = std::make_unique<support::Process>(
            std::vector<std::string>{"xrdp", "--nodaemon", "--config", xrdp});
        if (!support::waitFor([&] { return acceptsConnections(m_port) || !m_xrdp->running(); }) ||
            !m_xrdp->running())
            throw std::runtime_error("xrdp did not start: " + m_xrdp->errorOutput());

        m_near = std::make_unique<support::VirtualDisplay>();
        // Lossless: 24-bit colour, no graphics pipeline. At 32 bits xrdp
        // 0.10 (Debian 13 on) sends the screen lossily, up to 37 levels
        // off in a channel; xrdp 0.9 sends both exactly.
        m_viewer = std::make_unique<support::Process>(
            std::vector<std::string>{m_client, "/v:127.0.0.1:" + std::to_string(m_port),
                                     "/u:" + m_user.name, "/p:" + password, "/cert:ignore",
                                     "/size:1024x768", "/bpp:24", "-gfx", "-wallpaper"},
            support::quietDesktopEnv(m_near->name()));
        std::string display;
        support::waitFor(
            [&] {
                std::ifstream in(m_told);
                return static_cast<bool>(std::getline(in, display)) || !m_viewer->running();
            },
            support::kSessionStart);
        if (display.empty())
            throw std::runtime_error(
                "no session started; the client said: " + m_viewer->errorOutput() +
                "; the session manager said: " +
                support::runCommand("tail -n 20 " + folder / "sesman.log") + "; xrdp said: " +
                support::runCommand("grep -E 'ERROR|WARN' " + folder / "xrdp.log" +
                                    " | tail -n 20"));
        m_display = display;
        // The session's X server lets in the holders of its user's cookie.
        m_authority.emplace(home + "/.Xauthority");
        support::XClient remote(m_display);
        if (!support::waitFor([&] { return remote.windowManagerName().has_value(); }))
            throw std::runtime_error("openbox did not start in the session");
    }
    RdpSession(const RdpSession&) = delete;
    RdpSession& operator=(const RdpSession&) = delete;

    const std::string& unavailable() const { return m_unavailable; }
    const std::string& display() const { return m_display; }
    const std::string& nearDisplay() const { return m_near->name(); }
    std::string xAuthority() const { return getenv("XAUTHORITY"); }

private:
    // The session's user, made for the case; removed with it, with every
    // process the session left running as it (its X server, its programs),
    // once the servers below have gone, and also where the session never
    // started. Its processes are found by its user ID, which other roots on
    // the machine (whose processes all share one process table) may give
    // to users of their own: it gets one that no process has, far above
    // where useradd numbers users.
    struct LocalUser {
        const std::string name = "opengl-test-rdp";
        std::string id;
        bool made = false;
        void make(const std::string& home, const std::string& password)
        {
            // One left by a case that was killed has its home where ours are.
            const std::string left = support::runCommand("getent passwd " + name);
            if (left.find(":/tmp/opengl-test-case-") != std::string::npos) {
                id = support::runCommand("id -u " + name + " | tr -d '\\n'");
                remove();
            }
            for (int candidate = 61000 + getpid() % 1000; id.empty() && candidate < 65000;
                 candidate += 1000) {
                const std::string uid = std::to_string(candidate);
                if (support::runCommand("getent passwd " + uid + "; pgrep -u " + uid).empty())
                    id = uid;
            }
            made = !id.empty() &&
                   support::runCommand("useradd -M -u " + id + " -d " + support::shellQuoted(home) +
                                       " -s /bin/sh " + name + " 2>&1 && echo made")
                           .find("made") != std::string::npos;
            if (!made)
                throw std::runtime_error("cannot make the user " + name + ": " + left);
            support::runCommand("echo '" + name + ":" + password + "' | chpasswd");
        }
        void remove() const
        {
            // Asked to end first, so that its X server removes its lock
            // file and socket; what is left after 3 s is made to.
            const std::string gone = "i=0; while pgrep -u " + id +
                                     " >/dev/null && [ $i -lt 30 ]; do sleep 0.1; i=$((i + 1)); "
                                     "done";
            if (!id.empty())
                support::runCommand("pkill -TERM -u " + id + "; " + gone + "; pkill -KILL -u " +
                                    id + "; " + gone);
            support::runCommand("userdel " + name + " 2>&1");
        }
        ~LocalUser()
        {
            if (made)
                remove();
        }
    };

    LocalUser m_user;
    std::string m_unavailable;
    std::string m_client;
    std::string m_told;
    std::string m_display;
    int m_port = 0;
    std::unique_ptr<support::Process> m_sesman;
    std::unique_ptr<support::Process> m_xrdp;
    std::unique_ptr<support::VirtualDisplay> m_near;
    std::unique_ptr<support::Process> m_viewer;
    std::optional<ScopedAuthority> m_authority;
};

// The program in an xrdp session, judged from what the RDP client shows on
// the person's display.
TEST(Rdp, TheClientShowsTheBareGlxImageAndTheProgramClosesWithZero)
{
    CaseClock clock;
    CaseFolder folder;
    RdpSession rdp(folder);
    if (!rdp.unavailable().empty())
        GTEST_SKIP() << rdp.unavailable();
    support::XClient nearX(rdp.nearDisplay());
    // The client's window: the session's 1024 x 768 screen at one to one.
    support::XWindow screen = 0;
    ASSERT_TRUE(support::waitFor([&] {
        return (screen = nearX.descendantOfSize(nearX.root(), 1024, 768)) != 0;
    })) << "no client window showing the session";
    AppSession app(programCommand(OPENGL_TEST_EXE), rdp.display(),
                   {{"XAUTHORITY", rdp.xAuthority()}});
    app.x().movePointer(1000, 750);
    expectDrawsAndCloses(app, support::throughViewer(nearX, screen, app));
}

// --- ssh ------------------------------------------------------------------------

// An sshd of the case's own on a loopback port, taking this user's login
// with a key of the case's: nothing of the user's (~/.ssh, ~/.Xauthority,
// the machine's sshd) is read or written.
class SshServer {
public:
    explicit SshServer(const CaseFolder& folder) : m_folder(folder)
    {
        if ((m_unavailable = missing(
                 {{"ssh", "openssh-client"}, {"ssh-keygen", "openssh-client"}, {"xauth", "xauth"}}))
                .size())
            return;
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
            support::runCommand("ssh-keygen -q -t ed25519 -N '' -C '' -f " +
                                support::shellQuoted(folder / key));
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
                     "#!/bin/sh\nXAUTHORITY=" + support::shellQuoted(folder / "far-xauthority") +
                         " exec xauth \"$@\"\n",
                     fs::perms::owner_all);
        const std::string config = folder.write(
            "sshd_config",
            "ListenAddress 127.0.0.1:" + std::to_string(m_port) + "\nHostKey " + folder / "host" +
                "\nAuthorizedKeysFile " + folder / "authorized_keys" +
                "\nPidFile none\nStrictModes no\nUsePAM no\n"
                "PasswordAuthentication no\n"
                "KbdInteractiveAuthentication no\n"
                "PermitRootLogin prohibit-password\n"
                "X11Forwarding yes\nX11UseLocalhost yes\n"
                "XAuthLocation " +
                folder / "xauth" + "\nPermitUserRC no\nPrintMotd no\nPrintLastLog no\n");
        m_server = std::make_unique<support::Process>(
            std::vector<std::string>{sshd, "-D", "-e", "-f", config});
        // Up once it takes a connection.
        const bool listening = support::waitFor([&] {
            return support::runCommand("ssh-keyscan -p " + std::to_string(m_port) +
                                       " 127.0.0.1 2>/dev/null")
                           .find(type) != std::string::npos ||
                   !m_server->running();
        });
        if (!listening || !m_server->running())
            throw std::runtime_error("sshd did not start: " + m_server->errorOutput());
    }
    ~SshServer() { m_server.reset(); }
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    const std::string& unavailable() const { return m_unavailable; }
    // ssh with `forwarding` (-X or -Y) running `command` on the far side,
    // with the environment a quiet desktop gives, apart from DISPLAY, which
    // is sshd's forwarded one, and the session bus: a login over ssh has
    // none, so D-Bus would autolaunch one for whoever asks.
    std::vector<std::string> command(const std::string& forwarding,
                                     const std::vector<std::string>& program) const
    {
        std::string unset;
        std::string set = " HOME=" + support::shellQuoted(m_folder / "") +
                          " XAUTHORITY=" + support::shellQuoted(m_folder / "far-xauthority");
        for (const auto& [name, value] : support::quietDesktopEnv("")) {
            if (name == "DISPLAY")
                continue;
            if (value.empty() || name == "DBUS_SESSION_BUS_ADDRESS" || name == "NO_AT_BRIDGE" ||
                name == "GSETTINGS_BACKEND")
                unset += " -u " + name;
            else
                set += " " + name + "=" + support::shellQuoted(value);
        }
        std::string remote = "env" + unset + set;
        for (const auto& word : program)
            remote += " " + support::shellQuoted(word);
        return {"ssh",       "-F",
                "/dev/null", forwarding,
                "-p",        std::to_string(m_port),
                "-i",        m_folder / "client",
                "-o",        "IdentitiesOnly=yes",
                "-o",        "BatchMode=yes",
                "-o",        "UserKnownHostsFile=" + (m_folder / "known_hosts"),
                "-o",        "GlobalKnownHostsFile=/dev/null",
                "-o",        "StrictHostKeyChecking=yes",
                "127.0.0.1", remote};
    }

private:
    const CaseFolder& m_folder;
    std::string m_unavailable;
    int m_port = 0;
    std::unique_ptr<support::Process> m_server;
};

// An X authority file holding one random cookie for any display: an X
// server started with `-auth` on it takes it, and so does a client.
std::string writeCookie(const std::string& path)
{
    std::ifstream random("/dev/urandom", std::ios::binary);
    std::string cookie(16, '\0');
    random.read(cookie.data(), static_cast<std::streamsize>(cookie.size()));
    const std::string name = "MIT-MAGIC-COOKIE-1";
    // Family "wild", no address, no display number, then name and data,
    // each length big-endian.
    std::string entry = {'\xff', '\xff', 0, 0, 0, 0};
    for (const std::string& field : {name, cookie}) {
        entry += static_cast<char>(field.size() >> 8);
        entry += static_cast<char>(field.size() & 0xff);
        entry += field;
    }
    std::ofstream(path, std::ios::binary) << entry;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    return path;
}

class SshForwarding : public ::testing::TestWithParam<const char*> {};

// The program started on the far side of ssh, its window on the near
// display through the forwarded X connection; -X as untrusted client, -Y
// trusted.
TEST_P(SshForwarding, TheNearDisplayShowsTheBareGlxImageAndSshEndsWithZero)
{
    CaseClock clock;
    CaseFolder folder;
    SshServer sshd(folder);
    if (!sshd.unavailable().empty())
        GTEST_SKIP() << sshd.unavailable();
    // The near display lets in only the holders of its cookie, as a
    // desktop's does: ssh -X then makes an untrusted one for the far side.
    const std::string authority = writeCookie(folder / "near-xauthority");
    ScopedAuthority holder(authority);
    support::DisplayOptions options;
    options.windowManager = true;
    options.serverArgs = {"-auth", authority};
    support::VirtualDisplay near(options);
    AppSession app(sshd.command(GetParam(), {OPENGL_TEST_EXE}), near.name(),
                   {{"XAUTHORITY", authority}});
    app.windowOfAnyProcess();
    // The program runs in a session of sshd's making, which the kernel
    // schedules as a group of its own. Under load, with the test's session
    // waking up for each poll, that group was seen runnable and not run for
    // over a minute: here the test looks less often, for its window and exit.
    app.setPollInterval(std::chrono::milliseconds(200));
    expectDrawsAndCloses(app, {}, std::chrono::milliseconds(200));
    std::cout << "ssh said: " << app.process().errorOutput();
}

INSTANTIATE_TEST_SUITE_P(Loopback, SshForwarding, ::testing::Values("-X", "-Y"),
                         [](const auto& info) {
                             return std::string(info.param) == "-X" ? "Untrusted" : "Trusted";
                         });

} // namespace
