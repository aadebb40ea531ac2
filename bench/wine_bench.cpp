// Prints what the Windows build of opengl-test costs under Wine next to a
// bare Win32 + WGL floor drawing the same scene in a window of the same
// client size: straight into its top-level window; into a child window
// filling it (the program's shape, a frame holding a canvas); so, with its
// context made current for every frame as the program's scene does; and so
// again, after two throw-away contexts as the toolkit's canvas makes: start to first frame, close
// to exit, CPU per repaint (the program, the X server and Wine's server), idle CPU and peak working
// set. Both run under one Wine prefix whose server is already up, so that no start pays for Wine's
// own. It measures and asserts nothing, but it first says whether the two drew the same pixels.
#include "figures.h"
#include "judge/settled.h"
#include "program/app_session.h"
#include "seats/wine_session.h"
#include "seats/virtual_display.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using harness::Image;
using harness::Process;
using harness::XWindow;

struct Program {
    Program(std::string name, std::vector<std::string> argv)
        : label(std::move(name)), command(std::move(argv))
    {
    }

    std::string label;
    std::vector<std::string> command; // the Windows program, then its arguments
    std::vector<double> firstFrameMs, closeMs;
    double cpuPerRepaintMs = 0, serverCpuPerRepaintMs = 0, wineserverCpuPerRepaintMs = 0;
    double idleCpuMs = 0, idlePointerOnMs = 0;
    long peakKiB = 0, growthKiB = 0;
};

// The Wine server's pid: the one process named wineserver (the bench's
// display and prefix are the only ones it starts).
pid_t wineserverPid()
{
    pid_t found = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        std::getline(comm, command);
        if (command.rfind("wineserver", 0) == 0)
            found = static_cast<pid_t>(std::stoi(name));
    }
    return found;
}

class Bench {
public:
    Bench(harness::WinePaths paths, const std::string& display)
        : m_x(display), m_probe(paths.probe), m_wine(std::move(paths), display)
    {
    }

    harness::WineSession& wine() { return m_wine; }
    harness::XClient& x() { return m_x; }

    // A started program and its X window (which shows the client area);
    // empty if it never showed the sphere.
    struct Started {
        std::unique_ptr<Process> process;
        XWindow window = 0;
        double firstFrameMs = 0;
    };

    Started start(const Program& program)
    {
        Started started;
        const auto begin = std::chrono::steady_clock::now();
        started.process = m_wine.start(program.command);
        const pid_t pid = started.process->pid();
        const bool shown = harness::waitFor(
            [&] {
                if (!started.window)
                    started.window = m_x.findWindow("OpenGL Test", pid, 0ms);
                if (!started.window)
                    return false;
                const auto area = m_x.geometry(started.window);
                const Image middle =
                    m_x.capture({area.x + area.width / 2, area.y + area.height / 2, 1, 1});
                return !middle.pixels.empty() && middle.pixels[0].b > 200;
            },
            60s, 1ms);
        if (!shown)
            started.window = 0;
        started.firstFrameMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                .count();
        return started;
    }

    bool close(Started& started, std::vector<double>* closeMs)
    {
        const auto begin = std::chrono::steady_clock::now();
        m_x.closeViaWindowManager(started.window);
        const auto code = started.process->waitExit(20s);
        if (closeMs)
            closeMs->push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                    .count());
        return code && *code == 0;
    }

    Image settledImage(XWindow window)
    {
        return harness::settled(
            "the window's image", [&] { return m_x.capture(m_x.geometry(window)); },
            [](const Image&) { return ""; }, 100ms);
    }

    bool startOnce(Program& program)
    {
        auto started = start(program);
        if (!started.window) {
            std::cerr << program.label << ": no first frame\n" << started.process->errorOutput();
            return false;
        }
        program.firstFrameMs.push_back(started.firstFrameMs);
        return close(started, &program.closeMs);
    }

    bool longRun(Program& program, harness::VirtualDisplay& display, int repaints)
    {
        auto started = start(program);
        if (!started.window)
            return false;
        settledImage(started.window);
        Process& process = *started.process;

        // Idle twice: with the pointer resting on the window, where the
        // toolkit asks Windows for a notice when it leaves (which Wine
        // serves by polling), and with the pointer elsewhere.
        const auto idleMs = [&] {
            const double before = process.cpuSeconds();
            std::this_thread::sleep_for(5s);
            return (process.cpuSeconds() - before) * 1000;
        };
        const auto area = m_x.geometry(started.window);
        m_x.movePointer(area.x + area.width / 2 - 1, area.y + area.height / 2);
        m_x.movePointer(area.x + area.width / 2, area.y + area.height / 2);
        std::this_thread::sleep_for(1s);
        program.idlePointerOnMs = idleMs();
        m_x.movePointer(area.x + area.width + 20, area.y + area.height / 2);
        std::this_thread::sleep_for(1s);
        program.idleCpuMs = idleMs();

        // Repaints asked for by Windows itself, 25 per second as on Linux:
        // an exposure of Wine's X window is answered from Wine's copy of the
        // window (the toolkit's frame) without a paint. The helper that asks
        // costs Wine's server and the X server a little to start; a run that
        // asks for none measures that, and it is taken off.
        const auto repaint = [&](int count) {
            int status = -1;
            m_wine.run({m_probe, "repaint", std::to_string(count), "40"}, &status);
            return status == 0;
        };
        if (!repaint(100))
            return false;
        const pid_t wineserver = wineserverPid();
        struct Costs {
            double program, server, wineserver;
        };
        const auto costs = [&] {
            return Costs{process.cpuSeconds(), display.server().cpuSeconds(),
                         harness::cpuSecondsOf(wineserver)};
        };
        const Costs beforeNone = costs();
        if (!repaint(0))
            return false;
        const Costs afterNone = costs();
        const long at100 = process.residentKiB();
        if (!repaint(repaints - 100))
            return false;
        const Costs after = costs();
        const int counted = repaints - 100;
        const auto perRepaint = [&](double Costs::*part) {
            const double helper = afterNone.*part - beforeNone.*part;
            return std::max(0.0, after.*part - afterNone.*part - helper) * 1000 / counted;
        };
        program.cpuPerRepaintMs = perRepaint(&Costs::program);
        program.serverCpuPerRepaintMs = perRepaint(&Costs::server);
        program.wineserverCpuPerRepaintMs = perRepaint(&Costs::wineserver);
        program.growthKiB = process.residentKiB() - at100;
        program.peakKiB = process.peakResidentKiB();
        return close(started, nullptr);
    }

private:
    harness::XClient m_x;
    std::string m_probe;
    harness::WineSession m_wine;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::cerr << "usage: opengl-test-wine-bench <opengl-test.exe> <win32-floor.exe> "
                     "<win-probe.exe> [starts] [repaints] [chart.gp]\n";
        return 2;
    }
    const int starts = argc > 4 ? std::atoi(argv[4]) : 10;
    const int repaints = argc > 5 ? std::atoi(argv[5]) : 2000;

    harness::DisplayOptions options;
    options.windowManager = true;
    harness::VirtualDisplay display(options);
    harness::WinePaths paths{WINE64, WINESERVER, WINE_PREFIX, argv[3]};
    Bench bench(paths, display.display());
    // Mesa's worker threads make CPU figures swing twofold between runs.
    bench.wine().setVariable("LP_NUM_THREADS", "0");
    int status = -1;
    bench.wine().run({"wineboot", "--init"}, &status);
    if (status != 0) {
        std::cerr << "cannot make the Wine prefix " << WINE_PREFIX << "\n";
        return 1;
    }
    // A server that stays up between programs, as a desktop's does.
    harness::runCommand(std::string("env WINEPREFIX=") + harness::shellQuoted(WINE_PREFIX) + " " +
                        harness::shellQuoted(WINESERVER) + " -p");

    Program program{"opengl-test", {argv[1]}};
    // The floor gets the client size the toolkit's frame ends up with.
    auto first = bench.start(program);
    if (!first.window) {
        std::cerr << "opengl-test did not start\n" << first.process->errorOutput();
        return 1;
    }
    const auto area = bench.x().geometry(first.window);
    const Image programImage = bench.settledImage(first.window);
    bench.close(first, nullptr);
    const std::string width = std::to_string(area.width);
    const std::string height = std::to_string(area.height);
    Program toolkitLike{"floor: child, current per frame, throw-away contexts",
                        {argv[2], width, height, "child", "current", "throwaway"}};
    Program alike{"floor: child, current per frame", {argv[2], width, height, "child", "current"}};
    Program child{"floor: child", {argv[2], width, height, "child"}};
    Program floor{"floor", {argv[2], width, height}};
    std::vector<Program*> programs = {&program, &toolkitLike, &alike, &child, &floor};
    std::vector<Image> images = {programImage};
    for (Program* each : {&toolkitLike, &alike, &child, &floor}) {
        auto started = bench.start(*each);
        if (!started.window) {
            std::cerr << each->label << " did not start\n" << started.process->errorOutput();
            return 1;
        }
        images.push_back(bench.settledImage(started.window));
        bench.close(started, nullptr);
    }

    for (int i = 0; i < starts; ++i)
        for (size_t k = 0; k < programs.size(); ++k)
            if (!bench.startOnce(*programs[(i + k) % programs.size()]))
                return 1;
    for (Program* each : programs)
        if (!bench.longRun(*each, display, repaints)) {
            std::cerr << each->label << ": the long run failed\n";
            return 1;
        }

    std::printf("\nclient area %dx%d; LP_NUM_THREADS=0 for all; Xvfb with openbox; one Wine "
                "prefix,\nits server kept up; %d starts each, rotating; %d repaints asked of "
                "Windows,\n25 per second.\n",
                area.width, area.height, starts, repaints);
    std::printf("pixels differing from opengl-test's image:");
    for (size_t i = 1; i < images.size(); ++i)
        std::printf(" %s %ld%s", programs[i]->label.c_str(),
                    figures::differingPixels(images[0], images[i]),
                    i + 1 < images.size() ? ";" : ".\n\n");
    const std::vector<std::string> columns = {"opengl-test", "+throwaway", "child+curr.", "child",
                                              "floor"};
    figures::header(columns, {"/ +thr.", "/ alike", "/ floor"});
    figures::Chart chart("opengl-test under Wine against its Win32 + WGL floors", starts, repaints,
                         columns);
    const auto figure = [&](const char* name, auto value, const char* unit, int decimals,
                            std::vector<double> Program::*runs = nullptr) {
        std::vector<double> values;
        std::vector<std::vector<double>> spread;
        for (const Program* each : programs) {
            values.push_back(value(*each));
            if (runs)
                spread.push_back(each->*runs);
        }
        const std::string label = std::string(name) + " (" + unit + ")";
        figures::row(label, values, {1, 2, 4}, decimals);
        chart.add(label, values, decimals, spread);
    };
    figure(
        "start to first frame, median",
        [](const Program& p) { return figures::median(p.firstFrameMs); }, "ms", 1,
        &Program::firstFrameMs);
    figure(
        "close to exit, median", [](const Program& p) { return figures::median(p.closeMs); }, "ms",
        1, &Program::closeMs);
    figure(
        "program CPU per repaint", [](const Program& p) { return p.cpuPerRepaintMs; }, "ms", 3);
    figure(
        "X server CPU per repaint", [](const Program& p) { return p.serverCpuPerRepaintMs; }, "ms",
        3);
    figure(
        "Wine server CPU per repaint", [](const Program& p) { return p.wineserverCpuPerRepaintMs; },
        "ms", 3);
    figure(
        "all three, CPU per repaint",
        [](const Program& p) {
            return p.cpuPerRepaintMs + p.serverCpuPerRepaintMs + p.wineserverCpuPerRepaintMs;
        },
        "ms", 3);
    figure(
        "CPU over 5 s idle, pointer on the window",
        [](const Program& p) { return p.idlePointerOnMs; }, "ms", 2);
    figure(
        "CPU over 5 s idle, pointer elsewhere", [](const Program& p) { return p.idleCpuMs; }, "ms",
        2);
    figure(
        "peak working set (VmHWM, with Wine's)",
        [](const Program& p) { return static_cast<double>(p.peakKiB); }, "KiB", 0);
    figure(
        "resident growth, repaint 100 to last",
        [](const Program& p) { return static_cast<double>(p.growthKiB); }, "KiB", 0);
    return argc > 6 && !chart.write(argv[6]) ? 1 : 0;
}
