// Waiting for an image on screen to settle: a server, compositor or viewer
// puts a frame on screen some time after its program drew it.
#pragma once

#include "screen/image.h"
#include "process/bounds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace harness {

// Waits until `capture` gives the same image twice running, `pause` apart,
// and `why` (why an image is not yet the one waited for) says nothing
// against it; returns the last image either way, and records a failure
// naming `what` and the last reason when the bound ran out. Where an image
// that stays the same can be told to be finished, and wrong, `wrong` says
// so (else empty): the wait then ends at once with a failure saying why.
template <typename Capture, typename Why>
Image settled(const std::string& what, Capture capture, Why why, std::chrono::milliseconds pause,
              std::chrono::milliseconds native = kReply,
              const std::function<std::string(const Image&)>& wrong = {})
{
    Image last = capture();
    std::string reason = "no two shots yet";
    std::string wrongBecause;
    const bool done = waitFor(
        [&] {
            std::this_thread::sleep_for(pause);
            Image now = capture();
            if (now.pixels.empty())
                reason = "an empty shot";
            else if (!(now == last))
                reason =
                    "it changed between two shots " + std::to_string(pause.count()) + " ms apart";
            else if (!(reason = why(now)).empty() && wrong)
                wrongBecause = wrong(now);
            last = std::move(now);
            return reason.empty() || !wrongBecause.empty();
        },
        native);
    if (!wrongBecause.empty())
        ADD_FAILURE() << what << " is drawn, but wrong (" << reason
                      << "), so no longer waited for: " << wrongBecause;
    else if (!done)
        ADD_FAILURE() << "waited " << describeBound(native) << " for " << what
                      << " to settle; last seen: " << last.width << "x" << last.height << ", "
                      << reason;
    return last;
}

} // namespace harness
