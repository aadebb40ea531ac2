// Heavy use: storms of resizes, minimise and maximise cycles, thousands of
// repaints. The program must come out with the right image, flat memory and
// a clean exit.
#include "judge/oracle.h"
#include "judge/scene_checks.h"
#include "judge/scene_judge.h"
#include "process/program_command.h"
#include "program/app_session.h"
#include "seats/virtual_display.h"

#include <gtest/gtest.h>

#include <iostream>
#include <random>

namespace {

using namespace std::chrono_literals;
using harness::AppSession;
using harness::programCommand;

class Stress : public ::testing::Test {
protected:
    void SetUp() override
    {
        harness::DisplayOptions options;
        options.width = 2560;
        options.height = 1600;
        options.windowManager = true;
        m_display = std::make_unique<harness::VirtualDisplay>(options);
        m_app = std::make_unique<AppSession>(programCommand(OPENGL_TEST_EXE), m_display->display());
        ASSERT_TRUE(m_app->waitForFirstFrame()) << m_app->report();
    }

    std::string viewable()
    {
        return m_app->x().isViewable(m_app->window()) ? "viewable" : "not viewable";
    }
    std::string maximised()
    {
        return m_app->x().isMaximised(m_app->window()) ? "maximised" : "not maximised";
    }

    std::unique_ptr<harness::VirtualDisplay> m_display;
    std::unique_ptr<AppSession> m_app;
};

TEST_F(Stress, ResizeStormsWindowCyclesAndRepaintsLeaveItRight)
{
    auto& x = m_app->x();
    const auto window = m_app->window();
    auto phaseStart = std::chrono::steady_clock::now();
    const auto phaseDone = [&](const char* what) {
        const auto now = std::chrono::steady_clock::now();
        std::cout << what << ": "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(now - phaseStart).count()
                  << " ms\n";
        phaseStart = now;
    };

    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> widths(1, 2400), heights(1, 1400);
    std::vector<std::pair<int, int>> sizes = {{1, 1}, {2400, 1}, {1, 1400}, {2400, 40}, {40, 1400}};
    while (sizes.size() < 499)
        sizes.emplace_back(widths(random), heights(random));
    sizes.emplace_back(733, 411);
    for (const auto& [width, height] : sizes)
        x.resize(window, width, height);
    ASSERT_TRUE(m_app->waitForClientSize(733, 411));
    harness::Oracle oracle(harness::programCommand(ORACLE_EXE));
    const harness::Image settled = harness::expectScene(*m_app, oracle, "after the resizes");
    phaseDone("500 resizes");

    for (int cycle = 0; cycle < 50; ++cycle) {
        x.minimise(window);
        ASSERT_TRUE(harness::waitUntil(
            "the frame unmapped", [&] { return !x.isViewable(window); },
            [&] { return viewable(); }))
            << cycle;
        x.activate(window);
        ASSERT_TRUE(harness::waitUntil(
            "the frame mapped", [&] { return x.isViewable(window); }, [&] { return viewable(); }))
            << cycle;
    }
    for (int cycle = 0; cycle < 50; ++cycle) {
        x.setMaximised(window, true);
        ASSERT_TRUE(harness::waitUntil(
            "the frame maximised", [&] { return x.isMaximised(window); },
            [&] { return maximised(); }))
            << cycle;
        x.setMaximised(window, false);
        ASSERT_TRUE(harness::waitUntil(
            "the frame restored", [&] { return !x.isMaximised(window); },
            [&] { return maximised(); }))
            << cycle;
    }
    ASSERT_TRUE(m_app->waitForClientSize(733, 411));
    harness::expectSameImage(harness::expectScene(*m_app, oracle, "after the window cycles"),
                             settled, "after the window cycles");
    phaseDone("50 minimise and 50 maximise cycles");

    const auto canvas = x.largestChild(window);
    ASSERT_NE(canvas, 0u);
    auto repaint = [&](int count) {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(x.forceRepaint(canvas)) << "repaint " << i << " not drawn within "
                                                << harness::describeBound(harness::kReply);
    };
    repaint(100);
    const long after100 = m_app->process().residentKiB();
    repaint(4900);
    const long after5000 = m_app->process().residentKiB();
    std::cout << "resident memory after 100 repaints: " << after100
              << " KiB, after 5000: " << after5000 << " KiB\n";
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back in quarantine, so resident
    // size grows by design there; its leak check at exit stands in.
    std::cout << "memory bound not checked under AddressSanitizer\n";
#else
    // A leak worth the name costs a buffer or an object per repaint, which
    // over 4,900 repaints is tens of MiB. The allocator and the driver's
    // threads settle in a few MiB more under load (2.4 MiB seen with both
    // cores busy); the figure for a quiet machine is the benchmark's.
    EXPECT_LE(after5000 - after100, 16 * 1024);
#endif
    phaseDone("5000 repaints");
    harness::expectSameImage(harness::expectScene(*m_app, oracle, "after the repaints"), settled,
                             "after the repaints");

    x.closeViaWindowManager(window);
    harness::expectCleanExit(*m_app);
}

TEST_F(Stress, ClosingWhileMinimisedEndsWithZero)
{
    auto& x = m_app->x();
    x.minimise(m_app->window());
    ASSERT_TRUE(harness::waitUntil(
        "the frame unmapped", [&] { return !x.isViewable(m_app->window()); },
        [&] { return viewable(); }));
    x.closeViaWindowManager(m_app->window());
    harness::expectCleanExit(*m_app);
}

} // namespace
