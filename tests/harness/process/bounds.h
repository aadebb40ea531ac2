// How long the tests wait. A bound only ends a run that will never succeed:
// each is far beyond what a correct run takes on a 2-core machine with both
// cores busy, for a native release build, and scales with how much slower
// the program under test runs (under qemu, Wine or the sanitizers), so that
// no test names a bound of its own for the slow cases.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

namespace harness {

// How many times slower than a native release build the program that this
// test program drives may run: each test program is built with its own
// (tests/CMakeLists.txt, the one table of them), and `slowdownName` says
// why, for messages ("under qemu"; empty for 1).
int slowdown();
const char* slowdownName();

// For a native build: anything a correct program, display server or
// window manager does in reply (a window or frame shown, a repaint, a
// resize, a close, an exit). Natively each takes well under a second, and
// a few seconds on a saturated machine.
inline constexpr std::chrono::seconds kReply{60};
// A desktop session or compositor starting (dbus, its settings daemons,
// XWayland), some 2 to 10 seconds on a quiet machine.
inline constexpr std::chrono::seconds kSessionStart{180};

// `native` scaled for the program under test.
std::chrono::milliseconds bound(std::chrono::milliseconds native);
// The scaled bound as a person reads it: "300 s (60 s, 5 times under qemu)".
std::string describeBound(std::chrono::milliseconds native);

// Polls `condition` every `pause` until it holds or `deadline` passes.
template <typename Condition>
bool pollUntil(Condition condition, std::chrono::steady_clock::time_point deadline,
               std::chrono::milliseconds pause)
{
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        const struct timespec nap = {0, static_cast<long>(pause.count()) * 1000 * 1000};
        nanosleep(&nap, nullptr);
    }
}

// Polls `condition` until it holds, for at most bound(native).
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds native = kReply,
             std::chrono::milliseconds pause = std::chrono::milliseconds(10))
{
    return pollUntil(condition, std::chrono::steady_clock::now() + bound(native), pause);
}

// waitFor for an assertion: on failure it says what was waited for, for how
// long, and what `seen()` (a string) gave at the end.
template <typename Condition, typename Seen>
::testing::AssertionResult
waitUntil(const std::string& what, Condition condition, Seen seen,
          std::chrono::milliseconds native = kReply,
          std::chrono::milliseconds pause = std::chrono::milliseconds(10))
{
    if (waitFor(condition, native, pause))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "waited " << describeBound(native) << " for " << what << "; last seen: " << seen();
}

} // namespace harness
