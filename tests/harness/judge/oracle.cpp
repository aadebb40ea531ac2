/*
 * Runs the reference program at a requested client size and hands back the picture it drew.
 * imageAt looks in m_images first and, for a size not yet there, starts a virtual display and
 * leaves the drawing to imageOn, which starts the process, waits for a settled picture and closes
 * it again. imageOn neither reads nor fills that store, so a caller naming its own display gets a
 * fresh drawing per call.
 */
#include "judge/oracle.h"

#include "judge/scene_checks.h"
#include "judge/settled.h"
#include "program/app_session.h"
#include "seats/virtual_display.h"

#include <gtest/gtest.h>

namespace harness {

using namespace std::chrono_literals;

Oracle::Oracle(std::vector<std::string> command) : m_command(std::move(command)) {}

// The reference returned points into m_images; a std::map never moves its nodes, so it stays valid
// while other sizes are added, for as long as the Oracle lives.
const Image& Oracle::imageAt(int width, int height)
{
    const auto key = std::pair{width, height};
    if (const auto known = m_images.find(key); known != m_images.end())
        return known->second;
    // Room for a maximised frame's canvas at (100, 100).
    DisplayOptions options;
    options.width = 2560;
    options.height = 2048;
    VirtualDisplay display(options);
    std::string told;
    Image image = imageOn(display.display(), {}, width, height, &told);
    if (image.pixels.empty())
        ADD_FAILURE() << "the oracle drew no " << width << "x" << height << " image: " << told;
    // A wrong oracle would pass a wrong program: its sphere must sit where
    // the fixed camera puts it.
    if (const std::string off = sphereOutOfPlace(image); !image.pixels.empty() && !off.empty())
        ADD_FAILURE() << "the oracle's own " << width << "x" << height
                      << " image is not the scene: " << off;
    // An empty or misplaced image is stored too, so a later request for that size neither draws
    // again nor records the failure twice.
    return m_images.emplace(key, std::move(image)).first->second;
}

Image Oracle::imageOn(const std::string& display, const std::map<std::string, std::string>& env,
                      int width, int height, std::string* told) const
{
    std::vector<std::string> command = m_command;
    // The size goes last, as two separate arguments: 520 x 400 adds "520" and then "400".
    command.push_back(std::to_string(width));
    command.push_back(std::to_string(height));
    AppSession oracle(command, display, env);
    Image image;
    // It draws into its own window, with no canvas window inside.
    if (oracle.waitForFirstFrame())
        image = settled(
            "the oracle's image", [&] { return oracle.captureClient(); },
            [](const Image& shot) { return findSphere(shot).found ? "" : "no sphere"; }, 50ms);
    if (told)
        *told = image.pixels.empty() ? oracle.report() : oracle.process().errorOutput();
    // Closing comes after the capture and after `told` is filled, since both need the session as
    // it stood while drawing.
    if (oracle.process().running() && oracle.window()) {
        oracle.x().sendDeleteWindow(oracle.window());
        expectCleanExit(oracle);
    }
    return image;
}

} // namespace harness
