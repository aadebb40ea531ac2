/*
 * Runs Windows programs through Wine's loader and turns the lines a helper program prints into
 * frames, dialogs and menu counts. Both ways of starting a program take their variables from
 * m_env: start() hands them to a Process the caller then owns, while run() has commandLine() write
 * them into a shell command and returns its output. The queries about what is on screen all go
 * through run(), with the helper's path and a word for what is asked. Check unavailable() before
 * any of these.
 */
#include "seats/wine_session.h"

#include "seats/virtual_display.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace harness {

namespace {

Rect parseRect(std::istringstream& in)
{
    Rect r;
    in >> r.x >> r.y >> r.width >> r.height;
    return r;
}

// The environment Wine runs with in the suite: the prefix, the display, no
// debug channels and no prompt to install Mono or Gecko.
std::map<std::string, std::string> wineEnvironment(const std::string& prefix,
                                                   const std::string& display)
{
    auto env = quietDesktopEnv(display);
    env["WINEPREFIX"] = prefix;
    env["WINEDEBUG"] = "-all";
    // Nothing after the = disables both DLLs.
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml=";
    return env;
}

} // namespace

// m_env is built from m_paths.prefix, as `paths` has been moved from by then; this needs m_paths
// declared before m_env.
WineSession::WineSession(WinePaths paths, const std::string& display)
    : m_paths(std::move(paths)), m_display(display), m_env(wineEnvironment(m_paths.prefix, display))
{
    // The prefix may be made by what runs in it first (wineboot).
    for (const auto& [what, path] :
         {std::pair{"Wine's loader", m_paths.loader}, {"the Wine server", m_paths.server}})
        if (m_unavailable.empty() && !std::filesystem::exists(path))
            m_unavailable = std::string(what) + " is not at " + path;
}

WineSession::~WineSession()
{
    if (!m_unavailable.empty())
        return;
    // Kill first, then wait: the wait alone would last as long as any program still running in the
    // prefix.
    runCommand(commandLine({m_paths.server, "-k"}) + " 2>/dev/null");
    waitUntilAllEnded();
}

void WineSession::waitUntilAllEnded() const
{
    runCommand(commandLine({m_paths.server, "-w"}) + " 2>/dev/null");
}

std::string WineSession::commandLine(const std::vector<std::string>& argv) const
{
    // env takes its options (the variables to remove) before assignments.
    std::string command = "env";
    // An empty value means the variable is removed: with A empty and B set to b, the command
    // starts with env -u A, then B= and b quoted.
    for (const auto& [name, value] : m_env)
        command += value.empty() ? " -u " + name : "";
    for (const auto& [name, value] : m_env)
        command += value.empty() ? "" : " " + name + "=" + shellQuoted(value);
    for (const auto& arg : argv)
        command += " " + shellQuoted(arg);
    return command;
}

std::unique_ptr<Process> WineSession::start(const std::vector<std::string>& argv) const
{
    std::vector<std::string> full = {m_paths.loader};
    full.insert(full.end(), argv.begin(), argv.end());
    return std::make_unique<Process>(full, m_env);
}

std::string WineSession::run(const std::vector<std::string>& argv, int* status) const
{
    std::vector<std::string> full = {m_paths.loader};
    full.insert(full.end(), argv.begin(), argv.end());
    return runCommand(commandLine(full) + " 2>/dev/null", status);
}

std::optional<WindowsFrame> WineSession::frame() const
{
    int status = -1;
    const std::string out = run({m_paths.probe, "window"}, &status);
    if (status != 0)
        return std::nullopt;
    WindowsFrame frame;
    for (const auto& line : lines(out)) {
        // A line such as "child 10 20 300 200" adds one rectangle; lines starting with another
        // word are passed over.
        std::istringstream in(line);
        std::string what;
        in >> what;
        if (what == "window")
            frame.window = parseRect(in);
        else if (what == "client")
            frame.client = parseRect(in);
        else if (what == "child")
            frame.children.push_back(parseRect(in));
        else if (what == "visible")
            in >> frame.visible;
    }
    return frame;
}

bool WineSession::repaint() const
{
    int status = -1;
    run({m_paths.probe, "repaint", "1", "0"}, &status);
    return status == 0;
}

std::vector<WindowsDialog> WineSession::dialogs() const
{
    std::vector<WindowsDialog> found;
    for (const auto& line : lines(run({m_paths.probe, "dialogs"}))) {
        // Each "text " line belongs to the last "dialog " line before it; one that comes before
        // the first dialog is dropped.
        if (line.rfind("dialog ", 0) == 0)
            found.push_back({line.substr(7), {}});
        else if (line.rfind("text ", 0) == 0 && !found.empty())
            found.back().texts.push_back(line.substr(5));
    }
    return found;
}

int WineSession::openMenus() const
{
    const auto found = lines(run({m_paths.probe, "menus"}));
    // A Windows program's lines end in CR LF.
    return static_cast<int>(std::count_if(found.begin(), found.end(), [](const std::string& line) {
        return line.rfind("menu", 0) == 0;
    }));
}

} // namespace harness
