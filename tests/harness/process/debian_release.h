// Which Debian release the tests run on, as the project's own scripts take
// it, for the checks whose expectations name it (the package's version).
#pragma once

#include <string>

namespace harness {

// The Debian release this machine is taken for (a derivative's base), as
// the source tree at `sourceDir` reads its table: its number by default (14
// for forky, whose /etc/os-release, as testing's, has no VERSION_ID), or
// its codename with "--codename"; empty when unknown.
std::string debianRelease(const std::string& sourceDir, const std::string& field = "--number");

} // namespace harness
