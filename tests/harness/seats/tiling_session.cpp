#include "seats/tiling_session.h"

#include "seats/first_program.h"
#include "process/host.h"
#include "screen/x_client.h"

#include <algorithm>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace harness {

TilingSession::TilingSession(const std::string& name, const CaseFolder& folder)
{
    const bool sway = name == "Sway";
    m_message = sway ? "swaymsg" : "i3-msg";
    if ((m_unavailable =
             sway ? missing({{"sway", "sway"}, {"swaymsg", "sway"}, {"Xwayland", "xwayland"}})
                  : missing({{"i3", "i3-wm"}, {"i3-msg", "i3-wm"}}))
            .size())
        return;
    fs::create_directories(folder.path() / "home");
    fs::create_directories(folder.path() / "runtime");
    fs::permissions(folder.path() / "runtime", fs::perms::owner_all);
    std::map<std::string, std::string> env = {{"HOME", folder / "home"},
                                              {"XDG_RUNTIME_DIR", folder / "runtime"},
                                              {"XDG_CONFIG_HOME", ""},
                                              {"DBUS_SESSION_BUS_ADDRESS", ""},
                                              {"WAYLAND_DISPLAY", ""}};
    if (!sway) {
        m_socket = folder / "ipc";
        m_display = std::make_unique<VirtualDisplay>();
        if (!(m_unavailable = m_display->unavailable()).empty())
            return;
        env["DISPLAY"] = m_display->display();
        m_env = m_display->environment();
        // Marked as i3's own format: a config that does not say so is
        // taken for the old one and converted, with a bar added or not as
        // the converter finds. A person's i3 has its bar, so this one does.
        m_manager = std::make_unique<Process>(
            std::vector<std::string>{"i3", "-c",
                                     folder.write("config", "# i3 config file (v4)\nipc-socket " +
                                                                m_socket + "\nbar {\n}\n")},
            env);
    } else {
        // XWayland lets in only its own user: root, who runs the program
        // and this test, is let in by that user.
        const bool asNobody = geteuid() == 0;
        const FirstProgram first(folder, {"DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK"},
                                 asNobody ? "xhost +si:localuser:root" : "");
        const std::string config =
            folder.write("config",
                         "output HEADLESS-1 resolution 1280x1024\nxwayland enable\nexec sh " +
                             first.path() + "\n",
                         fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
        env["DISPLAY"] = "";
        env["WLR_BACKENDS"] = "headless";
        env["WLR_LIBINPUT_NO_DEVICES"] = "1";
        env["WLR_RENDERER"] = "pixman";
        std::vector<std::string> argv = {"dbus-run-session", "--", "sway", "-c", config};
        // sway refuses to run as root; an unprivileged user runs it, in the
        // case's own folder.
        if (asNobody) {
            argv.insert(argv.begin(),
                        {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
            runCommand("chown -R nobody:nogroup " + shellQuoted(folder.path().string()));
        }
        m_manager = std::make_unique<Process>(argv, env);
        const auto told = first.waitForValues(*m_manager);
        if (told.empty() || told[0].empty()) {
            m_unavailable =
                "sway started no session with XWayland; it said: " + m_manager->errorOutput();
            return;
        }
        m_env = quietDesktopEnv(told[0]);
        m_env["WAYLAND_DISPLAY"] = told[1];
        m_socket = told[2];
    }
    XClient client(m_env.at("DISPLAY"));
    if (!waitFor([&] { return client.windowManagerName().has_value() || !m_manager->running(); },
                 kSessionStart) ||
        !m_manager->running())
        throw std::runtime_error(name +
                                 " did not start managing windows: " + m_manager->errorOutput());
    // The bar takes its strip of the screen when it docks, and a window
    // tiled before then is tiled again, smaller.
    if (!sway) {
        std::string tree;
        if (!waitFor(
                [&] {
                    tree = runCommand("i3-msg -s " + shellQuoted(m_socket) + " -t get_tree 2>&1");
                    return tree.find("\"class\":\"i3bar\"") != std::string::npos;
                },
                kSessionStart))
            throw std::runtime_error("i3's bar never docked; its tree: " + tree +
                                     "\ni3 said: " + m_manager->errorOutput());
    }
}

TilingSession::~TilingSession()
{
    m_manager.reset();
    m_display.reset();
}

std::string TilingSession::tell(const std::string& command) const
{
    std::string said = runCommand(m_message + " -s " + shellQuoted(m_socket) + " " +
                                  shellQuoted("[title=\"OpenGL Test\"] " + command) + " 2>&1");
    said.erase(std::remove_if(said.begin(), said.end(), isspace), said.end());
    return said + "\n";
}

} // namespace harness
