#include "seats/virtual_display.h"

#include "process/host.h"
#include "screen/x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stddef.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace harness {
namespace {

// A manager that names itself may still be starting, and then leave a
// window mapped meanwhile unmapped for good (openbox on a real Xorg server
// was seen to): it is ready once it has taken on a window of the display's
// own, asked for again until it does.
bool takesOnAWindow(XClient& client)
{
    Display* display = client.display();
    XSetWindowAttributes attributes{};
    const Window probe = XCreateWindow(display, client.root(), 0, 0, 1, 1, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, 0, &attributes);
    const bool taken = waitFor(
        [&] {
            if (client.isManaged(probe))
                return true;
            XMapWindow(display, probe);
            XSync(display, False);
            return false;
        },
        kReply, std::chrono::milliseconds(100));
    XDestroyWindow(display, probe);
    XSync(display, False);
    return taken;
}

} // namespace

int freeDisplayNumber(int from)
{
    for (int number = from;; ++number) {
        const std::string n = std::to_string(number);
        if (std::filesystem::exists("/tmp/.X11-unix/X" + n) ||
            std::filesystem::exists("/tmp/.X" + n + "-lock"))
            continue;
        // A server in another root (its own /tmp) still holds the abstract
        // socket of its number, which every root on the machine shares and
        // which clients try first.
        const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe < 0)
            throw std::runtime_error("socket failed");
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = "/tmp/.X11-unix/X" + n;
        name.copy(address.sun_path + 1, sizeof(address.sun_path) - 2);
        const bool bound = bind(probe, reinterpret_cast<const sockaddr*>(&address),
                                offsetof(sockaddr_un, sun_path) + 1 + name.size()) == 0;
        close(probe);
        if (bound)
            return number;
    }
}

bool holdsAbstractDisplaySocket(pid_t server, int number)
{
    // The socket's inode from the kernel's table of Unix sockets, then
    // whether one of the server's descriptors is that socket.
    std::ifstream table("/proc/net/unix");
    const std::string wanted = "@/tmp/.X11-unix/X" + std::to_string(number);
    std::string line;
    std::vector<std::string> inodes;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode, path;
        if (fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path &&
            path == wanted)
            inodes.push_back("socket:[" + inode + "]");
    }
    std::error_code ignored;
    const std::filesystem::path fds = "/proc/" + std::to_string(server) + "/fd";
    for (const auto& fd : std::filesystem::directory_iterator(fds, ignored)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), ignored).string();
        for (const auto& inode : inodes)
            if (target == inode)
                return true;
    }
    return false;
}

void removeStaleDisplayLocks()
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".X", 0) != 0 || name.size() < 8 ||
            name.compare(name.size() - 5, 5, "-lock") != 0)
            continue;
        const std::string number = name.substr(2, name.size() - 7);
        std::ifstream lock(entry.path());
        long pid = 0;
        if (!(lock >> pid) || pid <= 0 || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        std::filesystem::remove("/tmp/.X11-unix/X" + number, ignored);
        std::filesystem::remove(entry.path(), ignored);
    }
}

void VirtualDisplay::startPickingItsNumber(const DisplayOptions& options)
{
    // Every root on the machine has a /tmp of its own but shares the
    // abstract sockets, which clients try first: a server that picked its
    // number by the lock files alone (-displayfd without one) would take a
    // number whose abstract socket is another root's server, and this
    // display's clients would reach that one. So the number is chosen here
    // and kept only where the server did get that socket.
    int number = freeDisplayNumber(100 + getpid() % 100);
    for (int tries = 0; tries < 20; ++tries, number = freeDisplayNumber(number + 1)) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            throw std::runtime_error("pipe failed");
        // The server writes its number to the pipe once it takes clients.
        std::vector<std::string> argv = {
            options.serverProgram, ":" + std::to_string(number), "-displayfd",
            std::to_string(pipeFds[1]), "-nolisten", "tcp", "-noreset"};
        if (options.serverProgram == "Xvfb")
            argv.insert(argv.end(),
                        {"-screen", "0",
                         std::to_string(options.width) + "x" + std::to_string(options.height) +
                             "x" + std::to_string(options.depth)});
        argv.insert(argv.end(), options.serverArgs.begin(), options.serverArgs.end());
        m_server = std::make_unique<Process>(argv, options.serverEnv);
        close(pipeFds[1]);

        std::string written;
        char c = 0;
        while (read(pipeFds[0], &c, 1) == 1 && c != '\n')
            written += c;
        close(pipeFds[0]);
        if (!written.empty() && holdsAbstractDisplaySocket(m_server->pid(), number)) {
            m_display = ":" + written;
            return;
        }
        // Else another server took the number first: its lock file here
        // ("already active"), or its socket between the probe and the
        // server's own bind ("already running").
        const std::string said = m_server->errorOutput();
        if (written.empty() && !m_server->running() &&
            said.find("already active") == std::string::npos &&
            said.find("server already running") == std::string::npos)
            break;
    }
    throw std::runtime_error(options.serverProgram + " did not start on a display number of " +
                             "its own: " + m_server->errorOutput());
}

void VirtualDisplay::startNested(const DisplayOptions& options)
{
    // Another test may take the same number first; its server then stops.
    int number = freeDisplayNumber(600 + getpid() % 100);
    for (int tries = 0; tries < 20; ++tries, number = freeDisplayNumber(number + 1)) {
        const std::string name = ":" + std::to_string(number);
        std::vector<std::string> argv = {options.serverProgram, name, "-nolisten", "tcp",
                                         "-noreset"};
        argv.insert(argv.end(), options.serverArgs.begin(), options.serverArgs.end());
        auto env = options.serverEnv;
        env["DISPLAY"] = options.nestedOn;
        m_server = std::make_unique<Process>(argv, env);
        Display* display = nullptr;
        waitFor([&] {
            display = XOpenDisplay(name.c_str());
            return display || !m_server->running();
        });
        if (display) {
            XCloseDisplay(display);
            // What answered may be another server that took the number
            // between the probe and this one's start (seen under load: the
            // agent then said "server already running" and ended): this one
            // is kept only where it holds the number's socket itself.
            if (m_server->running() && holdsAbstractDisplaySocket(m_server->pid(), number)) {
                m_display = name;
                return;
            }
            continue;
        }
        if (m_server->running())
            break;
    }
    throw std::runtime_error(options.serverProgram + " nested on " + options.nestedOn +
                             " did not start within " + describeBound(kReply) + ": " +
                             m_server->errorOutput());
}

VirtualDisplay::VirtualDisplay(const DisplayOptions& options)
{
    // Debian's packages of the servers and window managers the cases ask for.
    const std::map<std::string, std::string> packages = {{"Xvfb", "xvfb"},
                                                         {"Xorg", "xserver-xorg-core"},
                                                         {"Xvnc", "tigervnc-standalone-server"},
                                                         {"nxagent", "nxagent"},
                                                         {"openbox", "openbox"},
                                                         {"fluxbox", "fluxbox"},
                                                         {"icewm", "icewm"}};
    const auto packageOf = [&](const std::string& program) {
        const auto known = packages.find(program);
        return known == packages.end() ? program : known->second;
    };
    std::vector<std::pair<std::string, std::string>> needed = {
        {options.serverProgram, packageOf(options.serverProgram)}};
    if (options.windowManager)
        needed.emplace_back(options.windowManagerProgram, packageOf(options.windowManagerProgram));
    if (!(m_unavailable = missing(needed)).empty())
        return;
    if (!options.nestedOn.empty())
        startNested(options);
    else
        startPickingItsNumber(options);
    if (options.windowManager) {
        m_windowManagerHome = std::make_unique<CaseFolder>();
        std::vector<std::string> argv = {options.windowManagerProgram};
        if (options.windowManagerProgram == "openbox")
            argv.push_back("--sm-disable");
        m_windowManager = std::make_unique<Process>(
            argv, std::map<std::string, std::string>{{"DISPLAY", m_display},
                                                     {"HOME", m_windowManagerHome->path().string()},
                                                     {"XDG_CONFIG_HOME", ""},
                                                     {"XDG_DATA_HOME", ""},
                                                     {"XDG_CACHE_HOME", ""}});
        XClient client(m_display);
        if (!waitFor([&] { return client.windowManagerName().has_value(); }) ||
            !takesOnAWindow(client))
            throw std::runtime_error(options.windowManagerProgram + " did not start managing " +
                                     "windows within " + describeBound(kReply) + ": " +
                                     m_windowManager->errorOutput());
    }
}

VirtualDisplay::~VirtualDisplay()
{
    m_windowManager.reset();
    m_server.reset();
}

std::map<std::string, std::string> VirtualDisplay::environment() const
{
    return quietDesktopEnv(m_display);
}

std::map<std::string, std::string> quietDesktopEnv(const std::string& display)
{
    return {{"DISPLAY", display},
            {"WAYLAND_DISPLAY", ""},
            {"NO_AT_BRIDGE", "1"},
            {"GSETTINGS_BACKEND", "memory"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"},
            {"GDK_SCALE", ""}};
}

} // namespace harness
