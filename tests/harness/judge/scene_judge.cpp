#include "judge/scene_judge.h"

#include "judge/scene_checks.h"
#include "judge/scene_pixels.h"
#include "judge/settled.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace harness {

using namespace std::chrono_literals;

namespace {

std::string sizeOf(const Image& image)
{
    return std::to_string(image.width) + "x" + std::to_string(image.height);
}

// How `seen` differs from the oracle's `expected`, and where both are kept.
std::string difference(const Image& seen, const Image& expected, const std::string& what)
{
    const auto differ = compareImages(seen, expected, 0);
    return sizeOf(seen) + " against the oracle's " + sizeOf(expected) + ", " +
           std::to_string(differ.strays) + " pixels differ, largest " +
           std::to_string(differ.worst) + "; " + differ.describeFirst() +
           " (the program's against the oracle's); kept as " + keepImage(seen, what + "-seen") +
           " and " + keepImage(expected, what + "-oracle");
}

} // namespace

std::string drawnWrong(AppSession& app, const Image& image, bool idle, const Image* expected)
{
    // Finished: the same twice, the program idle and its canvas in place,
    // and what shows is the program's alone: its window's own contents, or
    // a screen that no compositing manager blends, or one that shows just
    // what the canvas holds.
    const XWindow canvas = app.canvasFillingClientArea();
    if (!idle || canvas == 0 ||
        !(app.capturesFromWindow() || !app.x().hasCompositingManager() ||
          app.x().captureWindow(canvas) == image))
        return "";
    const std::string size = sizeOf(image);
    // Wrong: a colour no frame on the way to the scene has,
    if (const std::string wrong = firstWrongScenePixel(image); !wrong.empty())
        return "a colour no frame of the scene has, " + wrong + ", in a " + size +
               " image seen twice running with the program idle";
    // or the sphere of the image waited for, in its place and at its size
    // (no frame of another size, nor one half shown), in other colours.
    if (!expected || image.width != expected->width || image.height != expected->height ||
        image == *expected)
        return "";
    const auto seen = findSphere(image);
    const auto asked = findSphere(*expected);
    const auto near = [](double a, double b, double by) { return std::abs(a - b) <= by; };
    if (!seen.found || !asked.found || !near(seen.centreX, asked.centreX, 1) ||
        !near(seen.centreY, asked.centreY, 1) || !near(seen.radiusX, asked.radiusX, 1) ||
        !near(seen.radiusY, asked.radiusY, 1) ||
        !near(static_cast<double>(seen.pixelCount), static_cast<double>(asked.pixelCount),
              asked.pixelCount / 100.0))
        return "";
    return "the sphere in its place and at its size, in other colours, in a " + size +
           " image seen twice running with the program idle";
}

Image settledImage(AppSession& app, Shows shows, Oracle* oracle, std::chrono::milliseconds native)
{
    // Two equal shots can still catch a state between a resize of the frame
    // and the end of its layout on a loaded machine: the frame's own
    // background before the canvas is repainted, or the canvas's window not
    // yet placed over the client area. The scene's image is made of scene
    // pixels only, by a canvas that covers the client area exactly.
    // And a program still drawing (slowly, where it is emulated) can leave
    // the last frame's image on screen for longer than the pause: it must
    // have used no CPU between the two shots.
    double cpuAtShot = -1;
    double cpuAtShotBefore = -1;
    const auto idle = [&] { return cpuAtShotBefore >= 0 && cpuAtShot - cpuAtShotBefore < 0.001; };
    return settled(
        "the program's image",
        [&] {
            cpuAtShotBefore = cpuAtShot;
            cpuAtShot = app.process().cpuSeconds();
            return app.captureClient();
        },
        [&](const Image& image) -> std::string {
            if (!idle())
                return "the program still using CPU";
            const auto stray =
                std::find_if_not(image.pixels.begin(), image.pixels.end(), isScenePixel);
            if (stray != image.pixels.end()) {
                const long at = stray - image.pixels.begin();
                return "a pixel the scene cannot draw at " + std::to_string(at % image.width) +
                       "," + std::to_string(at / image.width) + ": " + std::to_string(stray->r) +
                       "," + std::to_string(stray->g) + "," + std::to_string(stray->b);
            }
            if (shows == Shows::Sphere && !findSphere(image).found)
                return "no sphere";
            if (app.canvasFillingClientArea() == 0)
                return "the canvas not filling the client area (" + app.describeWindow() + ")";
            return "";
        },
        50ms, native,
        [&](const Image& image) {
            const Image* expected = oracle ? &oracle->imageAt(image.width, image.height) : nullptr;
            std::string wrong = drawnWrong(app, image, idle(), expected);
            if (!wrong.empty() && oracle)
                wrong += "; " + difference(image, *expected, "settled");
            return wrong;
        });
}

Image expectScene(AppSession& app, Oracle& oracle, const std::string& what,
                  const std::function<Image()>& seen)
{
    const auto shot = [&] { return seen ? seen() : app.captureClient(); };
    Image last;
    const Image* expected = nullptr;
    double cpu = -1;
    std::string wrong;
    const auto showsIt = [&] {
        const double cpuBefore = cpu;
        cpu = app.process().cpuSeconds();
        Image before = std::move(last);
        last = shot();
        // The oracle is asked only for a size that has held for two shots:
        // a frame on its way to its size passes through others.
        if (last.pixels.empty() || !(last == before))
            return false;
        expected = &oracle.imageAt(last.width, last.height);
        if (last == *expected)
            return true;
        wrong = drawnWrong(app, last, cpuBefore >= 0 && cpu - cpuBefore < 0.001, expected);
        return !wrong.empty();
    };
    bool shown = waitFor(showsIt, kReply, 50ms) && wrong.empty();
    // Mutter and muffin on X11 now and then leave the frame drawn just
    // after a change of size off the screen, showing the one before until
    // the program next draws. Where the screen never shows it, the
    // program's part is judged from the canvas window's own contents, and
    // the desktop's from the next frame, drawn on an expose.
    const auto canvas = app.x().largestChild(app.window());
    const Image own = shown || !wrong.empty() || !canvas || app.capturesFromWindow()
                          ? Image{}
                          : app.x().captureWindow(canvas);
    const bool ownIsTheOracles =
        !own.pixels.empty() && own == oracle.imageAt(own.width, own.height);
    if (!shown && wrong.empty() && ownIsTheOracles) {
        std::cout << "the " << what << " image was drawn but not put on screen; the canvas "
                  << "exposed\n";
        app.x().expose(canvas);
        shown = waitFor(showsIt, kReply, 50ms) && wrong.empty();
    }
    if (!expected && !last.pixels.empty())
        expected = &oracle.imageAt(last.width, last.height);
    if (last.pixels.empty() || !expected) {
        ADD_FAILURE() << what << ": waited " << describeBound(kReply)
                      << " for an image of the canvas; none was seen; " << app.report();
        return last;
    }
    const auto differ = compareImages(last, *expected, 0);
    if (!wrong.empty())
        ADD_FAILURE() << what << ": the image is drawn, but wrong (" << wrong
                      << "), so no longer waited for: " << difference(last, *expected, what);
    else if (!shown)
        ADD_FAILURE() << what << ": waited " << describeBound(kReply)
                      << " for the oracle's image; the last seen: "
                      << difference(last, *expected, what) << ". The canvas window's own contents "
                      << (ownIsTheOracles ? "are the oracle's image: neither it nor the frame "
                                            "drawn on an expose was shown"
                                          : "are not the oracle's image either");
    std::cout << what << ": " << sizeOf(last) << ", largest difference from the oracle's image "
              << differ.worst << " (" << differ.strays << " pixels differ)\n";
    return last;
}

} // namespace harness
