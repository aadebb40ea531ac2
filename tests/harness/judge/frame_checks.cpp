/*
 * Checks a running program's window from start to close: its frame, its drawn scene, the scene
 * again after a resize, and its exit. The steps share one AppSession and must run in that order,
 * since the resize ends the starting size and the close ends the program. Pictures can be taken
 * through a second X display, where a viewer shows the program's screen.
 */
#include "judge/frame_checks.h"

#include "judge/scene_checks.h"
#include "judge/scene_judge.h"
#include "process/bounds.h"

#include <gtest/gtest.h>
#include <iostream>

namespace harness {

using namespace std::chrono_literals;

std::function<Image()> throughViewer(XClient& nearX, XWindow screen, AppSession& app)
{
    // Holds nearX and app by reference, so both must outlive the returned function. Positions are
    // asked anew at each capture: a screen at (20, 30) and an area at (105, 128) give (125, 158).
    return [&nearX, screen, &app] {
        const auto area = app.clientArea();
        const auto origin = nearX.geometry(screen);
        return nearX.capture({origin.x + area.x, origin.y + area.y, area.width, area.height});
    };
}

bool isAsAsked(const OuterFrame& frame)
{
    const Rect outer = frame.outer();
    return frame.decorated() && outer.x == 100 && outer.y == 100 && outer.width == 600 &&
           outer.height == 600;
}

void expectFrameAsAsked(AppSession& app, const std::string& name)
{
    OuterFrame frame;
    // Each try stores its frame outside the lambda, so the last one measured is reported even when
    // the wait fails.
    const bool asAsked = waitFor([&] { return isAsAsked(frame = app.outerFrame()); });
    std::cout << (name.empty() ? "" : name + ": ") << "frame: " << frame.describe() << "\n";
    EXPECT_TRUE(asAsked) << "waited " << describeBound(kReply)
                         << ": the frame is not 600 x 600 at (100, 100) outside, decorated; "
                         << frame.describe();
}

void expectDrawsAndCloses(AppSession& app, Oracle& oracle, std::function<Image()> seen,
                          std::chrono::milliseconds exitPoll)
{
    ASSERT_TRUE(app.waitForFirstFrame()) << app.report();
    EXPECT_EQ(app.x().title(app.window()), "OpenGL Test");
    expectFrameAsAsked(app);
    ASSERT_TRUE(app.waitForCanvas()) << app.report();
    expectScene(app, oracle, "as started", seen);

    app.x().resize(app.window(), 520, 400);
    EXPECT_TRUE(app.waitForClientSize(520, 400));
    EXPECT_TRUE(app.waitForCanvas()) << app.report();
    expectScene(app, oracle, "resized to 520 x 400", seen);

    expectClosesWithZero(app, exitPoll);
}

void expectClosesWithZero(AppSession& app, std::chrono::milliseconds exitPoll)
{
    const auto closed = app.sinceStart();
    app.x().closeViaWindowManager(app.window());
    expectCleanExit(app, kReply, exitPoll);
    // A program still running gets no time printed, as it has not ended.
    if (!app.process().running())
        std::cout << "ended " << (app.sinceStart() - closed).count()
                  << " ms after the close, looked for every " << exitPoll.count() << " ms\n";
}

} // namespace harness
