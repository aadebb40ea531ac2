/*
 * Runs the source tree's release script and returns the first line it prints, without its newline.
 */
#include "process/debian_release.h"

#include "process/process.h"

namespace harness {

std::string debianRelease(const std::string& sourceDir, const std::string& field)
{
    const auto out = lines(runCommand(shellQuoted(sourceDir + "/scripts/debian/release") + " " + field));
    return out.empty() ? "" : out.front();
}

} // namespace harness
