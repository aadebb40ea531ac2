#include "seats/desktop_session.h"

#include "seats/first_program.h"
#include "seats/virtual_display.h"
#include "screen/x_client.h"

#include <X11/Xlib.h>
#include <filesystem>
#include <stdexcept>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace harness {

namespace {

bool canOpenDisplay(const std::string& name)
{
    Display* display = XOpenDisplay(name.c_str());
    if (display)
        XCloseDisplay(display);
    return display != nullptr;
}

} // namespace

DesktopSession::DesktopSession(const Desktop& desktop)
{
    const std::string runtime = m_folder / "runtime";
    fs::create_directories(m_folder / "home");
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);

    std::string program = runCommand("command -v " + shellQuoted(desktop.program));
    while (!program.empty() && program.back() == '\n')
        program.pop_back();
    if (program.empty()) {
        m_unavailable = desktop.program + " is not installed";
        return;
    }
    // A program carrying file capabilities may be refused at exec where
    // those cannot be granted (a container); a plain copy, under the same
    // name (some look at their own), runs as a person's session would.
    if (getxattr(program.c_str(), "security.capability", nullptr, 0) > 0) {
        const fs::path copy = m_folder.path() / "bin" / desktop.program;
        fs::create_directories(copy.parent_path());
        fs::copy_file(program, copy);
        program = copy.string();
    }

    // Its own home, runtime folder and session bus, as a session has; no
    // settings of the caller's.
    std::map<std::string, std::string> env = {
        {"HOME", m_folder / "home"},     {"XDG_RUNTIME_DIR", runtime}, {"XDG_CONFIG_HOME", ""},
        {"XDG_DATA_HOME", ""},           {"XDG_CACHE_HOME", ""},       {"WAYLAND_DISPLAY", ""},
        {"DBUS_SESSION_BUS_ADDRESS", ""}};
    std::vector<std::string> argv = {"dbus-run-session", "--", program};
    argv.insert(argv.end(), desktop.args.begin(), desktop.args.end());
    if (!desktop.argsIfOffered.empty() || !desktop.argsRequired.empty()) {
        const std::string help = runCommand(shellQuoted(program) + " --help 2>&1");
        for (const std::string& arg : desktop.argsIfOffered)
            if (help.find(arg) != std::string::npos)
                argv.push_back(arg);
        for (const std::string& arg : desktop.argsRequired) {
            if (help.find(arg) == std::string::npos) {
                m_unavailable = "this " + desktop.program + " offers no " + arg +
                                " (not in its --help): " + desktop.withoutRequired;
                return;
            }
            argv.push_back(arg);
        }
    }

    if (!desktop.wayland) {
        m_display = std::make_unique<VirtualDisplay>();
        if (!(m_unavailable = m_display->unavailable()).empty())
            return;
        env["DISPLAY"] = m_display->display();
        m_desktop = std::make_unique<Process>(argv, env);
        m_env = m_display->environment();
        if (!waitForWindowManager())
            startFailed("did not start managing windows");
        return;
    }

    // The session's first program tells the test which displays it got,
    // and stays: some compositors end with it.
    const FirstProgram first(m_folder, {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"}, "", true);
    env["DISPLAY"] = "";
    argv.push_back(desktop.sessionFlag);
    // Through sh, as /tmp may not let programs run from it.
    if (desktop.sessionAsOneWord)
        argv.push_back("sh " + first.path());
    else
        argv.insert(argv.end(), {"sh", first.path()});
    m_desktop = std::make_unique<Process>(argv, env);
    const auto told = first.waitForValues(*m_desktop);
    const std::string xDisplay = told.empty() ? "" : told[0];
    const std::string waylandDisplay = told.empty() ? "" : told[1];
    const std::string xAuthority = told.empty() ? "" : told[2];
    if (xDisplay.empty() || waylandDisplay.empty()) {
        startFailed("started no session with XWayland");
        return;
    }
    m_env = quietDesktopEnv(xDisplay);
    m_env["WAYLAND_DISPLAY"] = waylandDisplay;
    m_env["XDG_RUNTIME_DIR"] = runtime;
    // Some compositors' XWayland lets in only those holding its cookie: the
    // program, and this test's own connections.
    if (!xAuthority.empty()) {
        m_env["XAUTHORITY"] = xAuthority;
        m_authority = std::make_unique<ScopedAuthority>(xAuthority);
    }
    if (!waitFor([&] { return canOpenDisplay(xDisplay); }, kSessionStart) ||
        !waitForWindowManager())
        startFailed("gave no XWayland display with a window manager");
}

DesktopSession::~DesktopSession()
{
    m_authority.reset();
    m_desktop.reset();
    m_display.reset();
    removeStaleDisplayLocks();
}

bool DesktopSession::waitForWindowManager()
{
    const std::string display = m_env.at("DISPLAY");
    return waitFor(
               [&] {
                   if (!m_desktop->running())
                       return true;
                   XClient client(display);
                   return client.windowManagerName().has_value();
               },
               kSessionStart, std::chrono::milliseconds(100)) &&
           m_desktop->running();
}

void DesktopSession::startFailed(const std::string& what)
{
    std::string log = m_desktop->errorOutput();
    if (log.size() > 2000)
        log = "..." + log.substr(log.size() - 2000);
    if (m_desktop->running())
        m_stillStarting =
            what + " within " + describeBound(kSessionStart) + "; its output:\n" + log;
    else
        m_unavailable = what + " (it ended); its output:\n" + log;
}

} // namespace harness
