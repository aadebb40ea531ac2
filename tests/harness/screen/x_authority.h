// X authority for the servers a case starts that let in only the holders
// of a cookie, as a person's desktop does.
#pragma once

#include <string>

namespace harness {

// This test's own X connections use the authority file `path` while it
// lives (Xlib reads XAUTHORITY at each connection).
class ScopedAuthority {
public:
    explicit ScopedAuthority(const std::string& path);
    ~ScopedAuthority();
    ScopedAuthority(const ScopedAuthority&) = delete;
    ScopedAuthority& operator=(const ScopedAuthority&) = delete;
};

// Writes an X authority file holding one random cookie for any display: an
// X server started with `-auth` on it takes it, and so does a client. Its
// path.
std::string writeCookie(const std::string& path);

} // namespace harness
