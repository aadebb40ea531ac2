// The one judge of what the program's canvas shows: it waits while the image
// is not yet drawn, and says at once when it is drawn but wrong, against the
// oracle's image at the same size. Every image case judges through it.
#pragma once

#include "judge/oracle.h"
#include "process/bounds.h"
#include "program/app_session.h"
#include "screen/image.h"

#include <chrono>
#include <functional>
#include <string>

namespace harness {

// What a settled canvas must show: the sphere, or any of the scene's pixels
// (where the program may show nothing drawn but its clear, or nothing).
enum class Shows { Sphere, AnyScene };

// Waits for the program's image to settle after a change: the same twice
// running, the program idle between the shots, its canvas covering the
// client area, and all of it what the scene can draw (with the sphere in it
// unless told otherwise). An image that is finished and wrong (a colour no
// frame of the scene has; or, given an oracle, the oracle's sphere in its
// place in other colours) ends the wait at once. A failure, with what it saw
// last, where it never settles.
Image settledImage(AppSession& app, Shows shows = Shows::Sphere, Oracle* oracle = nullptr,
                   std::chrono::milliseconds native = kReply);

// The canvas shows the oracle's image at its size, pixel for pixel, as
// `seen` gives what the person sees of the client area (the screen, where
// empty): waited for while it is not yet drawn; once drawn but wrong, one
// failure at once saying how many pixels differ, the first of them with
// both colours there, and where both images are kept. Returns the last
// image seen.
Image expectScene(AppSession& app, Oracle& oracle, const std::string& what,
                  const std::function<Image()>& seen = {});

// Why `image`, seen twice running, is finished and wrong (its first wrong
// pixel, or its sphere where `expected` has it, in other colours), or empty
// where it may yet become the scene's. `idle`: the program used no CPU
// between the two shots.
std::string drawnWrong(AppSession& app, const Image& image, bool idle,
                       const Image* expected = nullptr);

} // namespace harness
