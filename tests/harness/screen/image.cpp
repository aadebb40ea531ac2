/*
 * Measures images in memory and moves them to and from PNG files. findSphere bounds the non-black
 * pixels and meanColour averages a disc; both take pixel x to cover x to x + 1, so a centre found
 * by the first fits the second. The PNG functions treat the pixel vector as packed 8-bit RGB rows,
 * which relies on Rgb being three bytes.
 */
#include "screen/image.h"

#include <algorithm>
#include <cstdio>
#include <png.h>

namespace harness {

SphereShape findSphere(const Image& image)
{
    SphereShape shape;
    // The bounds start inside out, so the first non-black pixel sets all four; `right` stays -1 if
    // there is none.
    int left = image.width, right = -1, top = image.height, bottom = -1;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.at(x, y).isBlack())
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            ++shape.pixelCount;
        }
    }
    if (right < 0)
        return shape;
    shape.found = true;
    // The + 1 counts the last pixel's full width: columns 100 to 199 give centre 150 and radius
    // 50.
    shape.centreX = (left + right + 1) / 2.0;
    shape.centreY = (top + bottom + 1) / 2.0;
    shape.radiusX = (right - left + 1) / 2.0;
    shape.radiusY = (bottom - top + 1) / 2.0;
    return shape;
}

Colour meanColour(const Image& image, double cx, double cy, double radius)
{
    Colour sum;
    long count = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Distance is measured from the pixel's middle, hence the half.
            const double dx = x + 0.5 - cx;
            const double dy = y + 0.5 - cy;
            if (dx * dx + dy * dy > radius * radius)
                continue;
            const Rgb& p = image.at(x, y);
            sum.r += p.r;
            sum.g += p.g;
            sum.b += p.b;
            ++count;
        }
    }
    if (count == 0)
        return sum;
    // Divides by the count and by 255 at once: two pixels with red 255 and 0 give 255 / 510 = 0.5.
    const double scale = 255.0 * static_cast<double>(count);
    return {sum.r / scale, sum.g / scale, sum.b / scale};
}

bool writePng(const Image& image, const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, so a failure in any png call below
    // also ends in this clean-up.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<png_bytep>(
            const_cast<Rgb*>(&image.pixels[static_cast<size_t>(y) * image.width]));
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered bytes, so a full disk may only show here.
    return std::fclose(file) == 0;
}

Image readPng(const std::string& path)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return {};
    // Asks libpng to convert whatever layout the file has to three bytes a pixel, matching Rgb;
    // the row stride of 0 below means rows without padding.
    png.format = PNG_FORMAT_RGB;
    Image image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return {};
    }
    return image;
}

} // namespace harness
