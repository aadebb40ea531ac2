// Runs the program on a private display with a window manager, saves what
// its window shows after the first frame, and closes it as a user would.
// For machines with no desktop of their own.
#include "judge/scene_judge.h"
#include "program/app_session.h"
#include "seats/virtual_display.h"

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: headless-run <program> <screenshot.png>\n";
        return 2;
    }
    harness::DisplayOptions options;
    options.windowManager = true;
    harness::VirtualDisplay display(options);
    harness::AppSession app({argv[1]}, display.display());
    const auto firstFrame = app.waitForFirstFrame();
    if (!firstFrame) {
        std::cerr << app.report() << "\n";
        return 1;
    }
    std::cout << "first frame on screen " << firstFrame->count() << " ms after start\n";
    if (!harness::writePng(harness::settledImage(app), argv[2])) {
        std::cerr << "cannot write " << argv[2] << "\n";
        return 1;
    }
    std::cout << "screenshot: " << argv[2] << "\n";
    const auto closedAt = app.sinceStart();
    app.x().closeViaWindowManager(app.window());
    const auto code = app.process().waitExit();
    if (!code) {
        std::cerr << "the program did not end within " << harness::describeBound(harness::kReply)
                  << " of its window's close\n";
        return 1;
    }
    std::cout << "closed through the window manager; exit code " << *code << " after "
              << (app.sinceStart() - closedAt).count() << " ms\n";
    std::cerr << app.process().errorOutput();
    return *code;
}
