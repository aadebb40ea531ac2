// Turns the program's XPM icon, the one source of the image, into the files
// desktops want: PNGs for freedesktop icon themes (its own 32 x 32 and the
// larger sizes software centres ask for) and a 16-colour ICO for the Windows
// resource script.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "opengl-test.xpm"

namespace {

// The icon is held as one palette index per pixel, the form both writers start from: parseXpm
// fills it from the XPM strings, scaled makes larger copies that share the same palette, writePng
// looks each index up to get RGB, and writeIco stores the indices themselves. The pixel at (x, y)
// is indices[y * width + x].
struct Icon {
    int width = 0, height = 0;
    std::vector<std::uint32_t> palette; // 0xRRGGBB
    std::vector<std::uint8_t> indices;  // rows top to bottom
};

// Reads the XPM strings in their fixed order: the header, one string per colour, then one per
// pixel row. Input that does not fit throws, and main reports it.
Icon parseXpm(const char* const* xpm)
{
    Icon icon;
    int colours = 0, perPixel = 0;
    std::istringstream header(xpm[0]);
    header >> icon.width >> icon.height >> colours >> perPixel;
    // One character per pixel lets line[0] and row[x] serve as keys, and 16 colours is the most
    // that writeIco's 4-bit pixels can tell apart.
    if (perPixel != 1 || colours > 16)
        throw std::runtime_error("expected one character per pixel and at most 16 colours");
    std::map<char, std::uint8_t> index;
    for (int i = 0; i < colours; ++i) {
        const std::string line = xpm[1 + i];
        const auto hash = line.find("c #");
        if (hash == std::string::npos)
            throw std::runtime_error("colour entries must be '<char> c #RRGGBB'");
        // The index equals the entry's place in the palette because each pass also pushes exactly
        // one colour.
        index[line[0]] = static_cast<std::uint8_t>(i);
        // Skips the three characters of "c #" and reads six hex digits, so "c #FF8000" gives
        // 0xFF8000.
        icon.palette.push_back(std::stoul(line.substr(hash + 3, 6), nullptr, 16));
    }
    for (int y = 0; y < icon.height; ++y) {
        const std::string row = xpm[1 + colours + y];
        // Both at() calls throw, on a row shorter than the width and on a character with no colour
        // entry, so a malformed image never yields a partial icon.
        for (int x = 0; x < icon.width; ++x)
            icon.indices.push_back(index.at(row.at(static_cast<size_t>(x))));
    }
    return icon;
}

// Each pixel becomes a square of pixels: the icon is pixel art, and
// smoothing would blur its edges into colours it does not have.
Icon scaled(const Icon& icon, int size)
{
    if (size % icon.width != 0 || size % icon.height != 0 || icon.width != icon.height)
        throw std::runtime_error("sizes must be whole multiples of the square icon's " +
                                 std::to_string(icon.width));
    const int factor = size / icon.width;
    Icon result;
    result.width = result.height = size;
    result.palette = icon.palette;
    // Integer division maps each target pixel back to its source. From 32 to 64 the factor is 2,
    // so (5, 3) reads source (2, 1), index 1 * 32 + 2 = 34.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            result.indices.push_back(icon.indices[(y / factor) * icon.width + x / factor]);
    return result;
}

void writePng(const Icon& icon, const char* path)
{
    FILE* file = std::fopen(path, "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The null tests come first because png_jmpbuf needs a valid png. Later libpng errors jump
    // back here with a nonzero value and so end in the same exception.
    if (!file || !png || !info || setjmp(png_jmpbuf(png)))
        throw std::runtime_error(std::string("cannot write ") + path);
    png_init_io(png, file);
    png_set_IHDR(png, info, icon.width, icon.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(icon.width) * 3);
    for (int y = 0; y < icon.height; ++y) {
        for (int x = 0; x < icon.width; ++x) {
            const std::uint32_t rgb = icon.palette[icon.indices[y * icon.width + x]];
            row[x * 3] = static_cast<png_byte>(rgb >> 16);
            row[x * 3 + 1] = static_cast<png_byte>(rgb >> 8);
            row[x * 3 + 2] = static_cast<png_byte>(rgb);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// Low byte first, as ICO and BMP need, whatever the byte order of the machine building the icon.
void put16(std::ostream& out, unsigned value)
{
    out.put(static_cast<char>(value & 0xff)).put(static_cast<char>((value >> 8) & 0xff));
}

void put32(std::ostream& out, unsigned value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// A single-image ICO: a 4-bit BMP (bottom-up rows, 16-entry palette)
// followed by an all-opaque 1-bit mask.
void writeIco(const Icon& icon, const char* path)
{
    // Rows of both bitmaps are padded to whole 32-bit words. At width 32 a colour row takes 16
    // bytes and a mask row 4, so imageSize is 40 + 64 + 20 * 32 = 744.
    const unsigned xorRow = ((icon.width * 4 + 31) / 32) * 4;
    const unsigned andRow = ((icon.width + 31) / 32) * 4;
    const unsigned imageSize = 40 + 16 * 4 + (xorRow + andRow) * icon.height;
    std::ofstream out(path, std::ios::binary);
    put16(out, 0); // reserved
    put16(out, 1); // icon
    put16(out, 1); // one image
    out.put(static_cast<char>(icon.width)).put(static_cast<char>(icon.height));
    out.put(16).put(0); // colours, reserved
    put16(out, 1);      // planes
    put16(out, 4);      // bits per pixel
    put32(out, imageSize);
    put32(out, 6 + 16); // offset of the image
    put32(out, 40);     // BITMAPINFOHEADER
    put32(out, static_cast<unsigned>(icon.width));
    put32(out, static_cast<unsigned>(icon.height * 2)); // colour plus mask
    put16(out, 1);
    put16(out, 4);
    put32(out, 0); // uncompressed
    put32(out, (xorRow + andRow) * icon.height);
    put32(out, 0);
    put32(out, 0);
    put32(out, 16);
    put32(out, 0);
    // The header promises 16 entries, so a shorter palette is filled up with black. Each entry is
    // blue, green, red, zero.
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t rgb = i < static_cast<int>(icon.palette.size()) ? icon.palette[i] : 0;
        out.put(static_cast<char>(rgb & 0xff))
            .put(static_cast<char>((rgb >> 8) & 0xff))
            .put(static_cast<char>(rgb >> 16))
            .put(0);
    }
    for (int y = icon.height - 1; y >= 0; --y) {
        std::vector<char> row(xorRow, 0);
        for (int x = 0; x < icon.width; ++x) {
            const auto value = icon.indices[y * icon.width + x];
            // Two pixels share a byte, the left one in the high half: indices 3 and 10 become
            // 0x3A.
            row[x / 2] = static_cast<char>(row[x / 2] | (x % 2 ? value : value << 4));
        }
        out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
    // A clear mask bit means opaque, so zeros throughout show every pixel.
    const std::vector<char> mask(andRow * icon.height, 0);
    out.write(mask.data(), static_cast<std::streamsize>(mask.size()));
    // Stream errors stick, so this one test also covers a failed open and every earlier write.
    if (!out)
        throw std::runtime_error(std::string("cannot write ") + path);
}

} // namespace

int main(int argc, char** argv)
{
    // The program name and two paths make 3, and each size and path pair adds 2, so a valid argc
    // is odd.
    if (argc < 3 || argc % 2 == 0) {
        std::cerr << "usage: icon-tool <out.png> <out.ico> [<size> <out-size.png>]...\n";
        return 2;
    }
    try {
        const Icon icon = parseXpm(opengl_test_xpm);
        writePng(icon, argv[1]);
        writeIco(icon, argv[2]);
        // Sizes are handled in turn, so a bad one stops the run but leaves the files already
        // written.
        for (int i = 3; i + 1 < argc; i += 2)
            writePng(scaled(icon, std::stoi(argv[i])), argv[i + 1]);
    } catch (const std::exception& error) {
        std::cerr << "icon-tool: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
