/*
 * Builds a one-entry X authority file from random bytes and, for the length of a scope, points
 * this process's XAUTHORITY at such a file.
 */
#include "screen/x_authority.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace harness {

ScopedAuthority::ScopedAuthority(const std::string& path)
{
    setenv("XAUTHORITY", path.c_str(), 1);
}

ScopedAuthority::~ScopedAuthority()
{
    unsetenv("XAUTHORITY");
}

std::string writeCookie(const std::string& path)
{
    std::ifstream random("/dev/urandom", std::ios::binary);
    std::string cookie(16, '\0');
    random.read(cookie.data(), static_cast<std::streamsize>(cookie.size()));
    const std::string name = "MIT-MAGIC-COOKIE-1";
    // Family "wild", no address, no display number, then name and data,
    // each length big-endian.
    std::string entry = {'\xff', '\xff', 0, 0, 0, 0};
    for (const std::string& field : {name, cookie}) {
        // High byte first: the 18-character name gets 0x00 0x12, the 16-byte cookie 0x00 0x10.
        entry += static_cast<char>(field.size() >> 8);
        entry += static_cast<char>(field.size() & 0xff);
        entry += field;
    }
    // The temporary stream closes with this statement, so the entry is written out before the mode
    // changes.
    std::ofstream(path, std::ios::binary) << entry;
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write);
    return path;
}

} // namespace harness
