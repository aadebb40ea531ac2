// The versions NEWS.md names, read as a person reads them, for the checks
// that hold the packages' changelogs and metadata to it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace harness {

struct NewsVersion {
    std::string version; // "1.1.0"
    std::string date;    // "2027-01-03"
};

// Newest first; empty where the file has no "## X.Y.Z (YYYY-MM-DD)" heading.
std::vector<NewsVersion> readNews(const std::filesystem::path& sourceDir);

} // namespace harness
