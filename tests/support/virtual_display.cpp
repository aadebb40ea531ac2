/*
 * Starts an X server, learns its display number through a pipe and, if asked, runs a window
 * manager on it with an empty home. The constructor returns once the server has reported its
 * number and the window manager, if there is one, has announced itself, so windows opened
 * afterwards are managed. The destructor takes these down in reverse.
 */
#include "virtual_display.h"

#include "x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <filesystem>
#include <stdexcept>
#include <stdlib.h>
#include <unistd.h>

namespace support {
VirtualDisplay::VirtualDisplay(const DisplayOptions& options)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    // The server picks a free display number and writes it to the pipe,
    // which lets tests run side by side without guessing numbers.
    std::vector<std::string> argv = {
        options.serverProgram, "-displayfd", std::to_string(pipeFds[1]),
        "-nolisten",           "tcp",        "-noreset"};
    // The size is passed for Xvfb alone: 1280 by 1024 at depth 24 becomes "1280x1024x24". Another
    // server gets its screen from serverArgs.
    if (options.serverProgram == "Xvfb")
        argv.insert(argv.end(),
                    {"-screen", "0",
                     std::to_string(options.width) + "x" + std::to_string(options.height) + "x" +
                         std::to_string(options.depth)});
    argv.insert(argv.end(), options.serverArgs.begin(), options.serverArgs.end());
    m_server = std::make_unique<Process>(argv);
    // The server has its own copy of the write end. With this one left open, a server that died
    // would bring no end of file, and the read below would block for ever.
    close(pipeFds[1]);

    std::string number;
    char c = 0;
    // The server ends the number with a newline: "7" and a newline make the name ":7".
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(pipeFds[0]);
    if (number.empty())
        throw std::runtime_error(options.serverProgram +
                                 " did not start: " + m_server->errorOutput());
    m_name = ":" + number;

    if (options.windowManager) {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char home[] = "/tmp/opengl-test-wm-XXXXXX";
        if (!mkdtemp(home))
            throw std::runtime_error("mkdtemp failed");
        m_windowManagerHome = home;
        std::vector<std::string> argv = {options.windowManagerProgram};
        if (options.windowManagerProgram == "openbox")
            argv.push_back("--sm-disable");
        m_windowManager = std::make_unique<Process>(
            argv, std::map<std::string, std::string>{{"DISPLAY", m_name},
                                                     {"HOME", m_windowManagerHome},
                                                     {"XDG_CONFIG_HOME", ""},
                                                     {"XDG_DATA_HOME", ""},
                                                     {"XDG_CACHE_HOME", ""}});
        XClient client(m_name);
        // Windows opened before the manager is ready might go unmanaged, so its name on the
        // display is waited for.
        if (!waitFor([&] { return client.windowManagerName().has_value(); }))
            throw std::runtime_error(options.windowManagerProgram + " did not start managing " +
                                     "windows within " + describeBound(kReply) + ": " +
                                     m_windowManager->errorOutput());
    }
}

VirtualDisplay::~VirtualDisplay()
{
    // The window manager is a client of the server, so it goes first, and its home is removed once
    // it no longer uses it.
    m_windowManager.reset();
    m_server.reset();
    if (!m_windowManagerHome.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_windowManagerHome, ignored);
    }
}

std::map<std::string, std::string> quietDesktopEnv(const std::string& display)
{
    // Keeps desktop programs away from the user's own session: settings stay in memory, the
    // accessibility bridge is off and the bus address leads nowhere.
    return {{"DISPLAY", display},
            {"WAYLAND_DISPLAY", ""},
            {"NO_AT_BRIDGE", "1"},
            {"GSETTINGS_BACKEND", "memory"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"},
            {"GDK_SCALE", ""}};
}

} // namespace support
