/*
 * Waits until a program's frame shows up as a person would see it, and judges it against an
 * expected image. expectDrawsAndCloses runs the whole course in order: first frame, outer frame,
 * image as started, image after a resize, close. Its image steps go through expectShows, which
 * polls a capture function; throughViewer builds such a function for a screen seen inside another
 * window.
 */
#include "judge/road_checks.h"

#include "judge/scene_checks.h"
#include "process/bounds.h"

#include <gtest/gtest.h>
#include <iostream>

namespace harness {

using namespace std::chrono_literals;

// Polls `seen` every 50 ms until the expected image shows or an image is found finished but wrong;
// if neither happens in time, it looks at the canvas window itself. The last image seen is
// returned in every case.
Image expectShows(AppSession& app, const std::function<Image()>& seen, const Image& expected,
                  const std::string& what)
{
    Image last;
    Image before;
    double cpu = -1;
    std::string wrong;
    const auto showsIt = [&] {
        // `cpu` starts at -1, so on the first poll the difference is at least 1 for any reading
        // from zero up, and the program cannot count as idle before two shots have been taken.
        const double cpuBefore = cpu;
        cpu = app.process().cpuSeconds();
        before = std::move(last);
        if ((last = seen()) == expected)
            return true;
        // drawnWrong is consulted only when two shots in a row are equal; an image still changing
        // is simply waited for.
        wrong = last == before ? app.drawnWrong(last, cpu - cpuBefore < 0.001, &expected) : "";
        return !wrong.empty();
    };
    // showsIt also returns true to stop the wait on a wrong image, so the wait's result alone does
    // not mean success; `wrong` must be empty as well.
    bool shown = waitFor(showsIt, kReply, 50ms) && wrong.empty();
    // Mutter and muffin on X11 now and then leave the frame drawn just
    // after a change of size off the screen, showing the one before until
    // the program next draws. Where the screen never shows it, the
    // program's part is judged from the canvas window's own contents, and
    // the desktop's from the next frame, drawn on an expose.
    const auto canvas = app.x().largestChild(app.window());
    // Left empty unless the wait ran out with no verdict, so the canvas is captured only where its
    // contents decide something.
    const Image own = shown || !wrong.empty() || !canvas ? Image{} : app.x().captureWindow(canvas);
    if (!shown && wrong.empty() && own == expected) {
        std::cout << "the " << what << " image was drawn but not put on screen; the canvas "
                  << "exposed\n";
        app.x().expose(canvas);
        shown = waitFor(showsIt, kReply, 50ms) && wrong.empty();
    }
    // Judged either way: a difference shows in the saved images.
    if (!wrong.empty())
        ADD_FAILURE() << "the " << what
                      << " image is drawn, but wrong, so no longer waited for: " << wrong
                      << "; it is judged below";
    else
        EXPECT_TRUE(shown) << "waited " << describeBound(kReply) << " for the " << what
                           << " image to show; the last one seen is judged below. The canvas "
                           << "window's own contents "
                           << (own == expected ? "are that image: neither it nor the frame drawn "
                                                 "on an expose was shown"
                                               : "are not that image either");
    expectSameImage(last, expected, what);
    const auto difference = compareImages(last, expected, 0);
    std::cout << what << ": largest difference from the bare GLX image " << difference.worst << " ("
              << difference.strays << " pixels differ)\n";
    return last;
}

std::function<Image()> throughViewer(XClient& nearX, XWindow screen, AppSession& app)
{
    // The function returned holds `nearX` and `app` by reference, so both must outlive it.
    // Positions are read again at each call, so a moved window is followed: a client area at (105,
    // 125) in a viewer window at (10, 20) is captured from (115, 145).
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
    // The predicate assigns `frame` at each poll, so what is printed and reported below is the
    // last frame that was judged.
    const bool asAsked = waitFor([&] { return isAsAsked(frame = app.outerFrame()); });
    std::cout << (name.empty() ? "" : name + ": ") << "frame: " << frame.describe() << "\n";
    EXPECT_TRUE(asAsked) << "waited " << describeBound(kReply)
                         << ": the frame is not 600 x 600 at (100, 100) outside, decorated; "
                         << frame.describe();
}

// The ASSERT lines leave this function at once, skipping the later steps and the close; the EXPECT
// lines after the resize let the run go on to the close.
void expectDrawsAndCloses(AppSession& app, const std::vector<std::string>& floorCommand,
                          std::function<Image()> seen, std::chrono::milliseconds exitPoll)
{
    if (!seen)
        seen = [&] { return app.captureClient(); };
    app.judgeAgainst(floorCommand);
    ASSERT_TRUE(app.waitForFirstFrame()) << app.report();
    EXPECT_EQ(app.x().title(app.window()), "OpenGL Test");
    expectFrameAsAsked(app);
    ASSERT_TRUE(app.waitForCanvas()) << app.report();
    // The 600 x 600 asked for is the outer size, decorations included, so the size to draw the
    // expected image at is read from the window.
    const auto area = app.clientArea();
    expectShows(app, seen, bareGlxImage(floorCommand, area.width, area.height), "as started");

    app.x().resize(app.window(), 520, 400);
    // The new client size is awaited before the canvas, which otherwise could still be found
    // filling the old one.
    EXPECT_TRUE(app.waitForClientSize(520, 400));
    EXPECT_TRUE(app.waitForCanvas()) << app.report();
    expectShows(app, seen, bareGlxImage(floorCommand, 520, 400), "resized to 520 x 400");

    app.x().closeViaWindowManager(app.window());
    expectCleanExit(app, kReply, exitPoll);
}

} // namespace harness
