/*
 * Takes a program's window from first frame to exit, checking its placement, its image as started
 * and after a resize, and its exit code. What shows is polled until it equals a reference image
 * made for the same client size, and can be read directly or through a given X window. The
 * first-frame wait comes first, as the later steps use the window it finds.
 */
#include "road_checks.h"

#include "bounds.h"
#include "scene_checks.h"

#include <gtest/gtest.h>
#include <optional>

namespace support {

using namespace std::chrono_literals;

Image expectShows(const std::function<Image()>& seen, const Image& expected,
                  const std::string& what)
{
    Image last;
    // Each poll overwrites the last image, so a wait that runs out still leaves something to
    // compare and print.
    const bool shown = waitFor([&] { return (last = seen()) == expected; }, kReply, 50ms);
    EXPECT_TRUE(shown) << "waited " << describeBound(kReply) << " for the " << what
                       << " image to show; the last one seen is judged below";
    expectSameImage(last, expected, what);
    const auto difference = compareImages(last, expected, 0);
    std::cout << what << ": largest difference from the bare GLX image " << difference.worst << " ("
              << difference.strays << " pixels differ)\n";
    return last;
}

std::function<Image()> throughViewer(XClient& nearX, XWindow screen, AppSession& app)
{
    // The lambda keeps references to the client and the session, so both must outlive it.
    // Positions are read afresh on each call: a screen at (30, 40) and a client area at (105, 125)
    // give a capture from (135, 165).
    return [&nearX, screen, &app] {
        const auto area = app.clientArea();
        const auto origin = nearX.geometry(screen);
        return nearX.capture({origin.x + area.x, origin.y + area.y, area.width, area.height});
    };
}

void expectFrameAsAsked(AppSession& app)
{
    std::optional<FrameExtents> extents;
    Rect area;
    // Extents of 5 left, 5 right, 25 top and 5 bottom need a client area of 590 x 570 at (105,
    // 125). A top of 0 means no title bar and keeps the wait going.
    const bool asAsked = waitFor([&] {
        extents = app.x().frameExtents(app.window());
        area = app.clientArea();
        return extents && extents->top > 0 && area.x - extents->left == 100 &&
               area.y - extents->top == 100 && area.width + extents->left + extents->right == 600 &&
               area.height + extents->top + extents->bottom == 600;
    });
    const auto e = extents.value_or(FrameExtents{});
    std::cout << "frame: outer " << area.width + e.left + e.right << " x "
              << area.height + e.top + e.bottom << " at (" << area.x - e.left << ", "
              << area.y - e.top << "), client " << area.width << " x " << area.height << "\n";
    EXPECT_TRUE(asAsked) << "waited " << describeBound(kReply)
                         << ": the frame is not 600 x 600 at (100, 100) outside, decorated";
}

void expectDrawsAndCloses(AppSession& app, const std::vector<std::string>& floorCommand,
                          std::function<Image()> seen, std::chrono::milliseconds exitPoll)
{
    if (!seen)
        seen = [&] { return app.captureClient(); };
    ASSERT_TRUE(app.waitForFirstFrame()) << app.report();
    EXPECT_EQ(app.x().title(app.window()), "OpenGL Test");
    expectFrameAsAsked(app);
    ASSERT_TRUE(app.waitForCanvas()) << app.report();
    const auto area = app.clientArea();
    expectShows(seen, bareGlxImage(floorCommand, area.width, area.height), "as started");

    app.x().resize(app.window(), 520, 400);
    EXPECT_TRUE(app.waitForClientSize(520, 400));
    EXPECT_TRUE(app.waitForCanvas()) << app.report();
    expectShows(seen, bareGlxImage(floorCommand, 520, 400), "resized to 520 x 400");

    app.x().closeViaWindowManager(app.window());
    expectCleanExit(app, kReply, exitPoll);
}

} // namespace support
