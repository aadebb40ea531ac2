// A screenshot and what a person would read off it: where the sphere is,
// how big, and what colour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace harness {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool isBlack() const { return r == 0 && g == 0 && b == 0; }
};

static_assert(sizeof(Rgb) == 3, "rows are written as packed RGB");

struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels; // rows top to bottom

    const Rgb& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool operator==(const Image& o) const
    {
        return width == o.width && height == o.height && pixels == o.pixels;
    }
};

// The non-black region of an image, taken to be the sphere.
struct SphereShape {
    bool found = false;
    double centreX = 0, centreY = 0; // pixel coordinates, top-left origin
    double radiusX = 0, radiusY = 0; // half the extent of the region
    long pixelCount = 0;
};

SphereShape findSphere(const Image& image);

// Mean colour, 0..1 per channel, of the pixels within `radius` of a point.
struct Colour {
    double r = 0, g = 0, b = 0;
};
Colour meanColour(const Image& image, double x, double y, double radius);

bool writePng(const Image& image, const std::string& path);
// Empty if the file cannot be read as a PNG.
Image readPng(const std::string& path);

} // namespace harness
