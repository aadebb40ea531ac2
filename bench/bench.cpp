// Prints what opengl-test costs next to two floors that draw the same scene
// in a window of the same client size, a bare Xlib + GLX program and a bare
// GTK 3 + GLX one: start to first frame, close to exit, CPU per repaint
// (program and X server), idle CPU, and memory. It measures; it asserts
// nothing, but it says whether the three drew the same pixels. With
// --link, it runs the three over a slow link instead (slow_link.h): what a
// person with the display far from the program waits for.
#include "figures.h"
#include "slow_link.h"
#include "judge/settled.h"
#include "program/app_session.h"
#include "seats/virtual_display.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using harness::AppSession;

// Mesa's worker threads make CPU figures swing twofold between runs.
const std::map<std::string, std::string> kEnv = {{"LP_NUM_THREADS", "0"}};

struct Program {
    Program(std::string name, std::vector<std::string> argv)
        : label(std::move(name)), command(std::move(argv))
    {
    }

    std::string label;
    std::vector<std::string> command;
    std::vector<double> firstFrameMs, closeMs;
    double cpuPerRepaintMs = 0, serverCpuPerRepaintMs = 0, idleCpuMs = 0;
    long peakKiB = 0, growthKiB = 0;
};

std::unique_ptr<AppSession> start(const Program& program, const std::string& display)
{
    auto app = std::make_unique<AppSession>(program.command, display, kEnv);
    app->setPollInterval(1ms);
    return app;
}

// What a program shows once it has drawn: the toolkit's canvas or a floor's
// own window, which has no canvas window inside it to wait for.
harness::Image settledShot(AppSession& app)
{
    return harness::settled(
        "the program's image", [&] { return app.captureClient(); },
        [](const harness::Image& shot) {
            return harness::findSphere(shot).found ? "" : "no sphere";
        },
        50ms);
}

bool closeAndTime(AppSession& app, std::vector<double>* closeMs,
                  std::chrono::milliseconds bound = 10s)
{
    const auto closedAt = std::chrono::steady_clock::now();
    app.x().closeViaWindowManager(app.window());
    const auto code = app.process().waitExit(bound);
    if (closeMs)
        closeMs->push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - closedAt)
                .count());
    return code && *code == 0;
}

bool startOnce(Program& program, const std::string& display)
{
    auto app = start(program, display);
    const auto first = app->waitForFirstFrame();
    if (!first) {
        std::cerr << program.label << ": no first frame\n" << app->process().errorOutput();
        return false;
    }
    program.firstFrameMs.push_back(static_cast<double>(first->count()));
    return closeAndTime(*app, &program.closeMs);
}

bool longRun(Program& program, harness::VirtualDisplay& display, int repaints)
{
    auto app = start(program, display.display());
    if (!app->waitForFirstFrame())
        return false;
    app->setPollInterval(10ms);
    settledShot(*app);

    const double idleBefore = app->process().cpuSeconds();
    std::this_thread::sleep_for(5s);
    program.idleCpuMs = (app->process().cpuSeconds() - idleBefore) * 1000;

    auto& x = app->x();
    // The toolkit keeps the GL drawable in a child window; the floor draws
    // straight into its top-level window.
    const auto child = x.largestChild(app->window());
    const auto canvas = child ? child : app->window();
    // Repaints come at a steady 25 per second for both programs: the
    // toolkit paints on its frame clock, and a floor repainting flat out
    // would run with warm caches the toolkit never gets.
    auto next = std::chrono::steady_clock::now();
    auto repaint = [&](int count) {
        for (int i = 0; i < count; ++i) {
            next += 40ms;
            if (!x.forceRepaint(canvas, 5s))
                return false;
            std::this_thread::sleep_until(next);
        }
        return true;
    };
    if (!repaint(100))
        return false;
    const long at100 = app->process().residentKiB();
    const double cpuBefore = app->process().cpuSeconds();
    const double serverBefore = display.server().cpuSeconds();
    if (!repaint(repaints - 100))
        return false;
    const int counted = repaints - 100;
    program.cpuPerRepaintMs = (app->process().cpuSeconds() - cpuBefore) * 1000 / counted;
    program.serverCpuPerRepaintMs = (display.server().cpuSeconds() - serverBefore) * 1000 / counted;
    program.growthKiB = app->process().residentKiB() - at100;
    program.peakKiB = app->process().peakResidentKiB();
    return closeAndTime(*app, nullptr);
}

void row(figures::Chart& chart, const char* name, double toolkit, double xlib, double gtk,
         const char* unit, int decimals = 1, const std::vector<std::vector<double>>& runs = {})
{
    const std::string figure = std::string(name) + " (" + unit + ")";
    figures::row(figure, {toolkit, xlib, gtk}, {1, 2}, decimals);
    chart.add(figure, {toolkit, xlib, gtk}, decimals, runs);
}

// The settled image of one start, for the pixel check.
harness::Image firstImage(const Program& program, const std::string& display)
{
    auto app = start(program, display);
    app->waitForFirstFrame();
    app->setPollInterval(10ms);
    auto image = settledShot(*app);
    closeAndTime(*app, nullptr);
    return image;
}

// What one program's starts over the link came to.
// opengl-test (the first of `exes`) and its two floors (the Xlib one, then
// the GTK one), the floors given the client size the toolkit's frame ends up
// with on `display`; none where opengl-test did not start.
std::vector<Program> andItsFloors(char** exes, const std::string& display)
{
    Program toolkit{"opengl-test", {exes[0]}};
    auto probe = start(toolkit, display);
    if (!probe->waitForFirstFrame()) {
        std::cerr << "opengl-test did not start\n" << probe->process().errorOutput();
        return {};
    }
    const auto area = probe->clientArea();
    closeAndTime(*probe, nullptr);
    const std::string width = std::to_string(area.width);
    const std::string height = std::to_string(area.height);
    return {toolkit, Program{"Xlib floor", {exes[1], width, height}},
            Program{"GTK 3 floor", {exes[2], width, height}}};
}

struct OverTheLink {
    std::vector<double> firstFrameMs, closeMs, roundTripsToFrame, repliesToFrame, kibToFrame,
        roundTrips;
    // Start to exit, one map per start.
    std::vector<std::map<std::pair<std::string, int>, long>> roundTripsByRequest;
};

// A request's name as Xlib's error database gives it ("X_InternAtom",
// "X_GLXRender"), else the extension's name and the opcode.
std::string requestName(Display* display, const std::pair<std::string, int>& request)
{
    const auto& [extension, opcode] = request;
    const std::string key =
        extension.empty() ? std::to_string(opcode) : extension + "." + std::to_string(opcode);
    char name[128] = "";
    if (display)
        XGetErrorDatabaseText(display, "XRequest", key.c_str(), "", name, sizeof name);
    if (name[0])
        return name;
    return extension.empty() ? "core request " + key
                             : extension + " request " + std::to_string(opcode);
}

// The round trips by request, start to exit: medians, a row for each
// request any of the programs waited for at least twice, most waited for
// by opengl-test first, then the rest together.
void byRequest(const std::string& display, const std::vector<OverTheLink>& runs)
{
    std::set<std::pair<std::string, int>> requests;
    for (const auto& run : runs)
        for (const auto& start : run.roundTripsByRequest)
            for (const auto& [request, count] : start)
                requests.insert(request);
    struct Row {
        std::string name;
        std::vector<double> medians;
    };
    Display* x = XOpenDisplay(display.c_str());
    std::vector<Row> rows;
    Row rest{"all other requests", std::vector<double>(runs.size())};
    for (const auto& request : requests) {
        Row row{requestName(x, request), {}};
        for (const auto& run : runs) {
            std::vector<double> counts;
            for (const auto& start : run.roundTripsByRequest) {
                const auto found = start.find(request);
                counts.push_back(found == start.end() ? 0.0 : static_cast<double>(found->second));
            }
            row.medians.push_back(figures::median(counts));
        }
        if (*std::max_element(row.medians.begin(), row.medians.end()) >= 2) {
            rows.push_back(row);
        } else {
            for (size_t i = 0; i < runs.size(); ++i)
                rest.medians[i] += row.medians[i];
        }
    }
    if (x)
        XCloseDisplay(x);
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.medians.front() > b.medians.front();
    });
    rows.push_back(rest);
    std::printf("\nround trips by the request waited for, start to exit (medians):\n\n");
    figures::header({"opengl-test", "Xlib floor", "GTK floor"}, {});
    for (const auto& row : rows)
        figures::row(row.name, row.medians, {}, 0);
}

// One start over the link, watched on the display itself, as the person
// sees it: to the first frame, then a close, each start on a link of its
// own counts.
bool startOverLink(const Program& program, const std::string& display, bench::SlowLink& link,
                   OverTheLink& figures)
{
    link.reset();
    auto env = kEnv;
    env["DISPLAY"] = link.display();
    AppSession app(program.command, display, env);
    app.setPollInterval(5ms);
    const auto first = app.waitForFirstFrame();
    const auto atFrame = link.counts();
    if (!first) {
        std::cerr << program.label << ": no first frame over the link\n"
                  << app.process().errorOutput();
        return false;
    }
    figures.firstFrameMs.push_back(static_cast<double>(first->count()));
    figures.roundTripsToFrame.push_back(static_cast<double>(atFrame.roundTrips));
    figures.repliesToFrame.push_back(static_cast<double>(atFrame.replies));
    figures.kibToFrame.push_back(static_cast<double>(atFrame.toServer + atFrame.toProgram) / 1024);
    if (!closeAndTime(app, &figures.closeMs, 60s))
        return false;
    const auto atExit = link.counts();
    figures.roundTrips.push_back(static_cast<double>(atExit.roundTrips));
    figures.roundTripsByRequest.push_back(atExit.roundTripsByRequest);
    return true;
}

int overALink(int roundTripMs, char** programsArgv, int starts)
{
    harness::DisplayOptions options;
    options.windowManager = true;
    harness::VirtualDisplay display(options);

    std::vector<Program> three = andItsFloors(programsArgv, display.display());
    if (three.empty())
        return 1;
    Program& toolkit = three[0];
    Program& xlib = three[1];
    Program& gtk = three[2];
    std::vector<Program*> programs = {&toolkit, &xlib, &gtk};
    // Warms the caches for all three, on the display itself.
    for (Program* program : programs) {
        auto warm = start(*program, display.display());
        if (!warm->waitForFirstFrame() || !closeAndTime(*warm, nullptr)) {
            std::cerr << program->label << " did not start\n" << warm->process().errorOutput();
            return 1;
        }
    }

    bench::SlowLink link(display.display(), std::chrono::milliseconds(roundTripMs));
    std::vector<OverTheLink> runs(programs.size());
    for (int i = 0; i < starts; ++i) {
        for (size_t k = 0; k < programs.size(); ++k) {
            const size_t p = (i + k) % programs.size();
            if (!startOverLink(*programs[p], display.display(), link, runs[p]))
                return 1;
        }
    }

    std::printf("\nclient area %sx%s; LP_NUM_THREADS=0 for all programs; Xvfb with openbox;\n"
                "each program's X connection through a link of %d ms round trip (%.1f ms each "
                "way),\nits bandwidth not limited; %d starts each, rotating; medians.\n\n",
                xlib.command[1].c_str(), xlib.command[2].c_str(), roundTripMs, roundTripMs / 2.0,
                starts);
    figures::header({"opengl-test", "Xlib floor", "GTK floor"}, {"/ Xlib", "/ GTK"});
    const auto line = [&](const char* name, auto field, int decimals) {
        figures::row(name,
                     {figures::median(runs[0].*field), figures::median(runs[1].*field),
                      figures::median(runs[2].*field)},
                     {1, 2}, decimals);
    };
    line("start to first frame (ms)", &OverTheLink::firstFrameMs, 1);
    line("round trips, start to first frame", &OverTheLink::roundTripsToFrame, 0);
    line("replies, start to first frame", &OverTheLink::repliesToFrame, 0);
    line("KiB through the link, start to first frame", &OverTheLink::kibToFrame, 0);
    line("close to exit (ms)", &OverTheLink::closeMs, 1);
    line("round trips, start to exit", &OverTheLink::roundTrips, 0);
    byRequest(display.display(), runs);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 6 && std::string(argv[1]) == "--link")
        return overALink(std::atoi(argv[2]), argv + 3, argc > 6 ? std::atoi(argv[6]) : 3);
    if (argc < 4) {
        std::cerr << "usage: opengl-test-bench <opengl-test> <xlib-floor> <gtk-floor> [starts] "
                     "[repaints] [chart.gp]\n"
                     "       opengl-test-bench --link <round trip ms> <opengl-test> <xlib-floor> "
                     "<gtk-floor> [starts]\n";
        return 2;
    }
    const int starts = argc > 4 ? std::atoi(argv[4]) : 10;
    const int repaints = argc > 5 ? std::atoi(argv[5]) : 2000;

    harness::DisplayOptions options;
    options.windowManager = true;
    harness::VirtualDisplay display(options);

    std::vector<Program> three = andItsFloors(argv + 1, display.display());
    if (three.empty())
        return 1;
    Program& toolkit = three[0];
    Program& xlib = three[1];
    Program& gtk = three[2];
    std::vector<Program*> programs = {&toolkit, &xlib, &gtk};

    // Also warms the caches for all three.
    std::vector<harness::Image> images;
    for (Program* program : programs)
        images.push_back(firstImage(*program, display.display()));

    for (int i = 0; i < starts; ++i) {
        // Rotate which goes first, so that none always meets a warmer machine.
        for (size_t k = 0; k < programs.size(); ++k)
            if (!startOnce(*programs[(i + k) % programs.size()], display.display()))
                return 1;
    }
    for (Program* program : programs) {
        if (!longRun(*program, display, repaints)) {
            std::cerr << program->label << ": the long run failed\n";
            return 1;
        }
    }

    std::printf("\nclient area %sx%s; LP_NUM_THREADS=0 (Mesa's llvmpipe without worker threads) "
                "for all programs;\nXvfb with openbox; %d starts each, rotating; %d forced "
                "repaints.\n",
                xlib.command[1].c_str(), xlib.command[2].c_str(), starts, repaints);
    std::printf("pixels differing from opengl-test's first frame: Xlib floor %ld, GTK 3 floor "
                "%ld; between the floors %ld.\n\n",
                figures::differingPixels(images[0], images[1]),
                figures::differingPixels(images[0], images[2]),
                figures::differingPixels(images[1], images[2]));
    figures::header({"opengl-test", "Xlib floor", "GTK floor"}, {"/ Xlib", "/ GTK"});
    figures::Chart chart("opengl-test against its floors, Xvfb with openbox", starts, repaints,
                         {"opengl-test", "Xlib floor", "GTK 3 floor"});
    const auto sum = [](const Program& p) { return p.cpuPerRepaintMs + p.serverCpuPerRepaintMs; };
    row(chart, "start to first frame, median", figures::median(toolkit.firstFrameMs),
        figures::median(xlib.firstFrameMs), figures::median(gtk.firstFrameMs), "ms", 1,
        {toolkit.firstFrameMs, xlib.firstFrameMs, gtk.firstFrameMs});
    row(chart, "close to exit, median", figures::median(toolkit.closeMs),
        figures::median(xlib.closeMs), figures::median(gtk.closeMs), "ms", 1,
        {toolkit.closeMs, xlib.closeMs, gtk.closeMs});
    row(chart, "program CPU per repaint", toolkit.cpuPerRepaintMs, xlib.cpuPerRepaintMs,
        gtk.cpuPerRepaintMs, "ms", 3);
    row(chart, "X server CPU per repaint", toolkit.serverCpuPerRepaintMs,
        xlib.serverCpuPerRepaintMs, gtk.serverCpuPerRepaintMs, "ms", 3);
    row(chart, "program + X server CPU per repaint", sum(toolkit), sum(xlib), sum(gtk), "ms", 3);
    row(chart, "CPU over 5 s idle after the first frame", toolkit.idleCpuMs, xlib.idleCpuMs,
        gtk.idleCpuMs, "ms", 2);
    row(chart, "peak resident memory", static_cast<double>(toolkit.peakKiB),
        static_cast<double>(xlib.peakKiB), static_cast<double>(gtk.peakKiB), "KiB", 0);
    row(chart, "resident growth, repaint 100 to last", static_cast<double>(toolkit.growthKiB),
        static_cast<double>(xlib.growthKiB), static_cast<double>(gtk.growthKiB), "KiB", 0);
    return argc > 6 && !chart.write(argv[6]) ? 1 : 0;
}
