// The Windows build of the program under Wine on a private display: started
// through Wine's loader in the suite's own prefix, and seen as Windows sees
// it through a small Win32 helper run beside it.
#pragma once

#include "process/process.h"
#include "screen/geometry.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace harness {

struct WinePaths {
    std::string loader; // wine64
    std::string server; // wineserver
    std::string prefix; // WINEPREFIX, made by the suite
    std::string probe;  // the Win32 helper, win-probe.exe
};

// What the helper reports of the "OpenGL Test" frame, in Windows' screen
// coordinates: its outer rectangle, its client area, its visible children.
struct WindowsFrame {
    Rect window;
    Rect client;
    std::vector<Rect> children;
    bool visible = false;
};

// A dialog on screen: its title and the texts of its controls.
struct WindowsDialog {
    std::string title;
    std::vector<std::string> texts;
};

class WineSession {
public:
    WineSession(WinePaths paths, const std::string& display);
    // Ends every Wine process of the prefix, so that the next test starts
    // with a fresh Wine server.
    ~WineSession();
    WineSession(const WineSession&) = delete;
    WineSession& operator=(const WineSession&) = delete;

    // Why Wine cannot be had here (its loader or server is not where the
    // build found them); empty where it can.
    const std::string& unavailable() const { return m_unavailable; }
    // The X display the Windows programs are shown on.
    const std::string& display() const { return m_display; }
    // What every Windows program started from now on gets.
    const std::map<std::string, std::string>& environment() const { return m_env; }
    // Sets a variable for every Windows program started from now on.
    void setVariable(const std::string& name, const std::string& value) { m_env[name] = value; }

    // Starts a Windows program (its Unix path, then its arguments).
    std::unique_ptr<Process> start(const std::vector<std::string>& argv) const;
    // Runs a Windows program to its end; its standard output, and its exit
    // code in `status` (minus the signal if a signal ended it).
    std::string run(const std::vector<std::string>& argv, int* status = nullptr) const;

    // Waits until every process of the prefix has ended and the Wine
    // server with them.
    void waitUntilAllEnded() const;

    std::optional<WindowsFrame> frame() const;
    // Has Windows repaint the frame and its children once, as uncovering
    // would.
    bool repaint() const;
    std::vector<WindowsDialog> dialogs() const;
    // How many popup menus are on screen (the window menu is one).
    int openMenus() const;

private:
    std::string commandLine(const std::vector<std::string>& argv) const;

    WinePaths m_paths;
    std::string m_display;
    std::string m_unavailable;
    std::map<std::string, std::string> m_env;
};

} // namespace harness
