/*
 * Judges captured images by the scene's geometry, by its colours or against another image, and
 * records the outcome with GoogleTest. The expect functions record failures, while compareImages
 * and sphereOutOfPlace only return what they found, so other code can decide what it means. Images
 * worth looking at afterwards go through keepImage, called directly by expectSameImage and by
 * ImageEvidence when the failure count changes during its lifetime.
 */
#include "judge/scene_checks.h"

#include "judge/scene_pixels.h"

#include <gtest/gtest.h>

#include <string>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

namespace harness {

namespace {

// Counts failed assertions, fatal or not, recorded so far in the running test; 0 where no test is
// running.
int failureCount()
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test)
        return 0;
    int failures = 0;
    for (int i = 0; i < test->result()->total_part_count(); ++i)
        failures += test->result()->GetTestPartResult(i).failed() ? 1 : 0;
    return failures;
}

// Slashes, as in parameterised test names, would otherwise be taken for folders: suite "Road",
// test "Draws/0" and label "as started" give "Road.Draws_0-as_started.png". The same label used
// twice in one test gives the same path.
std::string evidencePath(const std::string& label)
{
    std::string name = label;
    if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info())
        name = std::string(test->test_suite_name()) + "." + test->name() + "-" + label;
    for (auto& c : name)
        if (c == '/' || c == ' ')
            c = '_';
    const std::filesystem::path folder = std::filesystem::path(TEST_EVIDENCE_DIR);
    // With an error_code, create_directories reports trouble without throwing; the caller learns
    // of it from the result of writePng.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return (folder / (name + ".png")).string();
}

} // namespace

// Only a reference to the image is kept, so the image must outlive this object; a temporary must
// not be passed.
ImageEvidence::ImageEvidence(const Image& image, std::string label)
    : m_image(image), m_label(std::move(label)), m_failuresBefore(failureCount())
{
}

// Running in the destructor covers early returns too, such as those of a failing ASSERT.
ImageEvidence::~ImageEvidence()
{
    if (failureCount() != m_failuresBefore)
        std::cout << "the image judged (" << m_label << ", " << m_image.width << "x"
                  << m_image.height << ") is kept as " << keepImage(m_image, m_label) << "\n";
}

std::string keepImage(const Image& image, const std::string& label)
{
    if (image.pixels.empty())
        return "nothing (no image was captured)";
    const std::string path = evidencePath(label);
    return writePng(image, path) ? path : "nothing (" + path + " could not be written)";
}

void expectSameImage(const Image& actual, const Image& expected, const std::string& what)
{
    if (actual == expected)
        return;
    const auto difference = compareImages(actual, expected, 0);
    ADD_FAILURE() << what << ": " << actual.width << "x" << actual.height << " against "
                  << expected.width << "x" << expected.height << ", " << difference.strays
                  << " pixels differ, largest " << difference.worst << "; "
                  << difference.describeFirst() << " (seen against expected); kept as "
                  << keepImage(actual, what + "-seen") << " and "
                  << keepImage(expected, what + "-expected");
}

// A unit sphere at distance d is outlined by a cone of slope 1 / sqrt(d*d - 1); d*d = 12 gives 1 /
// sqrt(11), about 0.3015. A 90-degree frustum has slope 1 at its edge, so this is already the
// share: on a 600-pixel side the radius is about 90.5 pixels.
double outlineShare()
{
    return 1 / std::sqrt(11.0);
}

void expectUndrawn(const Image& image, const std::string& what)
{
    // Must come first: front() on an empty vector is undefined.
    ASSERT_FALSE(image.pixels.empty());
    ImageEvidence evidence(image, what);
    const auto first = image.pixels.front();
    const auto others = std::count_if(image.pixels.begin(), image.pixels.end(),
                                      [&](const Rgb& pixel) { return !(pixel == first); });
    const std::string colour = "(" + std::to_string(first.r) + ", " + std::to_string(first.g) +
                               ", " + std::to_string(first.b) + ")";
    EXPECT_EQ(others, 0) << "drawn on: " << others << " of " << image.pixels.size()
                         << " pixels are not the first one's colour " << colour;
    std::cout << "the client area, " << image.width << " x " << image.height << ": " << others
              << " pixels unlike the first, " << colour << "\n";
}

void expectSceneFillsImage(const Image& image)
{
    ImageEvidence evidence(image, "scene");
    ASSERT_GT(image.width, 0);
    long foreign = 0;
    for (const auto& pixel : image.pixels)
        foreign += isScenePixel(pixel) ? 0 : 1;
    EXPECT_EQ(foreign, 0) << "pixels not drawn by the scene in a " << image.width << "x"
                          << image.height << " client area";
    // Comparing with "" puts the description of what is out of place into the failure message.
    EXPECT_EQ(sphereOutOfPlace(image), "");
}

std::string sphereOutOfPlace(const Image& image)
{
    const auto sphere = findSphere(image);
    if (!sphere.found)
        return "no sphere";
    const double share = outlineShare();
    std::ostringstream told;
    // Both limits are exclusive: a value equal to one is reported. Several findings are joined
    // with "; ".
    const auto within = [&](const char* what, double value, double low, double high) {
        if (value <= low || value >= high)
            told << (told.tellp() > 0 ? "; " : "") << what << " " << value << ", not within " << low
                 << ".." << high;
    };
    // The slack is 2 pixels plus 1% of the side: at width 600 the centre must lie between 292 and
    // 308.
    within("centre x", sphere.centreX, image.width / 2.0 - 2.0 - image.width * 0.01,
           image.width / 2.0 + 2.0 + image.width * 0.01);
    within("centre y", sphere.centreY, image.height / 2.0 - 2.0 - image.height * 0.01,
           image.height / 2.0 + 2.0 + image.height * 0.01);
    // The 10-slice mesh sits inside the true sphere, so its outline falls
    // a little short of the ideal radius, never beyond it.
    within("radius x", sphere.radiusX, 0.90 * share * image.width / 2 - 1.5,
           share * image.width / 2 + 1.5);
    // At height 600 the limits are about 79.9 and 92.0.
    within("radius y", sphere.radiusY, 0.90 * share * image.height / 2 - 1.5,
           share * image.height / 2 + 1.5);
    return told.str();
}

// Pixels are paired by index, up to the end of the shorter image, so positions match only for
// images of equal width. No strays does not prove two images equal where sizes differ, which is
// why expectSameImage compares them whole first.
ImageDifference compareImages(const Image& a, const Image& b, int tolerance)
{
    ImageDifference difference;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
        const auto& p = a.pixels[i];
        const auto& q = b.pixels[i];
        // The largest channel difference counts, not the sum: (10, 20, 30) against (12, 20, 25)
        // gives 5.
        const int diff = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        difference.worst = std::max(difference.worst, diff);
        // The count rises only for a difference over the tolerance, and its old value of 0 marks
        // the first stray. The width check guards the division: index 1205 at width 600 becomes
        // (5, 2).
        if (diff > tolerance && difference.strays++ == 0 && a.width > 0) {
            difference.firstX = static_cast<int>(i % a.width);
            difference.firstY = static_cast<int>(i / a.width);
            difference.firstA = p;
            difference.firstB = q;
        }
    }
    return difference;
}

std::string ImageDifference::describeFirst() const
{
    if (firstX < 0)
        return "";
    const auto rgb = [](const Rgb& c) {
        return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
    };
    return "first at (" + std::to_string(firstX) + ", " + std::to_string(firstY) +
           "): " + rgb(firstA) + " against " + rgb(firstB);
}

// An empty result from waitExit means the time ran out, so the ASSERT must precede reading the
// code.
void expectCleanExit(AppSession& app, std::chrono::milliseconds native,
                     std::chrono::milliseconds pause)
{
    const auto code = app.process().waitExit(native, pause);
    ASSERT_TRUE(code.has_value()) << "waited " << describeBound(native)
                                  << " for the process to end; still running: "
                                  << app.process().errorOutput();
    EXPECT_EQ(*code, 0) << app.process().errorOutput();
}

} // namespace harness
