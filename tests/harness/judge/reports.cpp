#include "judge/reports.h"

#include <algorithm>
#include <set>
#include <thread>

namespace harness {

using namespace std::chrono_literals;

double cpuOverASecondAtRest(Process& process)
{
    return cpuOverASecondAtRest(process.pid());
}

double cpuOverASecondAtRest(pid_t pid)
{
    double used = -1;
    waitFor([&] {
        const double before = cpuSecondsOf(pid);
        std::this_thread::sleep_for(1s);
        used = cpuSecondsOf(pid) - before;
        return used < 0.05;
    });
    return used;
}

ReportsAnswered answerReports(AppSession& app)
{
    auto& x = app.x();
    ReportsAnswered answered;
    std::set<XWindow> dialogs;
    const auto openDialogs = [&] {
        auto windows = x.otherWindowsOf(app.windowOwner(), app.window());
        // The frame itself, before it has been found.
        windows.erase(std::remove_if(windows.begin(), windows.end(),
                                     [&](auto w) { return x.title(w) == "OpenGL Test"; }),
                      windows.end());
        return windows;
    };
    const auto frameUp = [&] {
        return app.waitForWindow(10ms) && x.isViewable(app.window()) && openDialogs().empty();
    };
    // Under load the key can beat the focus to the dialog, so a dialog
    // still up is pressed again.
    for (int presses = 0; presses < 30 && dialogs.size() < 10 && app.process().running();
         ++presses) {
        std::vector<XWindow> open;
        waitFor([&] {
            open = openDialogs();
            return !open.empty() || frameUp() || !app.process().running();
        });
        // Between one report and the next the frame shows alone: the
        // reports are over only once the program rests with no dialog up.
        if (open.empty()) {
            if (!app.process().running())
                break;
            cpuOverASecondAtRest(app.windowOwner());
            if (openDialogs().empty())
                break;
            continue;
        }
        if (dialogs.empty()) {
            // A person reads the first report before answering it.
            answered.cpuWhileDialogWaits = cpuOverASecondAtRest(app.windowOwner());
        }
        dialogs.insert(open.front());
        x.activate(open.front());
        waitFor([&] { return x.activeWindow() == open.front(); });
        x.tapKey("Return");
        waitFor([&] { return !x.isViewable(open.front()); }, 2s);
    }
    answered.dialogs = dialogs.size();
    answered.frameUp = app.process().running() && frameUp();
    return answered;
}

} // namespace harness
