// Assertions about what the scene should look like, shared by the tests
// that watch the real program.
#pragma once

#include "screen/image.h"
#include "program/app_session.h"

#include <chrono>
#include <string>
#include <vector>

namespace harness {

// The outline radius, as a share of half the canvas side, of a unit sphere
// seen from sqrt(12) away through a 90-degree frustum.
double outlineShare();

// Saves an image as a PNG under the build's Testing/evidence/ folder, beside
// CTest's logs, named after the case and `label`, so that a failed run can
// be looked at afterwards: its path, or why it could not be saved.
std::string keepImage(const Image& image, const std::string& label);

// Keeps an image that a test judges: when a failure is recorded while this
// lives, the image is saved (keepImage) and its path printed beside the
// failure, which stays the one failure it is.
class ImageEvidence {
public:
    ImageEvidence(const Image& image, std::string label);
    ~ImageEvidence();
    ImageEvidence(const ImageEvidence&) = delete;
    ImageEvidence& operator=(const ImageEvidence&) = delete;

private:
    const Image& m_image;
    std::string m_label;
    int m_failuresBefore;
};

// The two images are the same, pixel for pixel: one failure if not, with
// how many pixels differ, the first with both colours, and both kept.
void expectSameImage(const Image& actual, const Image& expected, const std::string& what);

// Every pixel of the client area comes from the scene, and the sphere sits
// in the middle with the size the fixed camera gives it, stretched along
// the longer side.
void expectSceneFillsImage(const Image& image);
// Nothing drawn in the client area: every pixel is the first one's colour,
// the one the toolkit fills a canvas with when it has no visual. `what`
// names the kept image; what it saw is printed.
void expectUndrawn(const Image& image, const std::string& what);
// Empty where the sphere sits in the middle at the fixed camera's size;
// otherwise what is out of place, with the limits.
std::string sphereOutOfPlace(const Image& image);

// How two images of the same size differ: pixels whose largest channel
// difference exceeds a tolerance, and the largest difference seen.
struct ImageDifference {
    long strays = 0;
    int worst = 0;
    // The first stray in reading order (-1 where there is none), and both
    // images' colours there.
    int firstX = -1;
    int firstY = -1;
    Rgb firstA{};
    Rgb firstB{};
    // "first at (x, y): r,g,b against r,g,b", or empty with no stray.
    std::string describeFirst() const;
    // The same scene, allowing a few pixels on the outline, where two
    // rasterisers (or two GLU implementations) round differently.
    bool sameScene(const Image& image) const
    {
        return strays <= static_cast<long>(image.pixels.size() / 2000);
    }
};
ImageDifference compareImages(const Image& a, const Image& b, int tolerance);

// The process ends within bound(native) with exit code 0, looked for every
// `pause`.
void expectCleanExit(AppSession& app, std::chrono::milliseconds native = kReply,
                     std::chrono::milliseconds pause = std::chrono::milliseconds(1));

} // namespace harness
