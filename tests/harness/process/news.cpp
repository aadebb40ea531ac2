/*
 * Reads NEWS.md line by line and keeps each release heading's version and date, in the file's
 * order.
 */
#include "process/news.h"

#include <fstream>
#include <regex>

namespace harness {

std::vector<NewsVersion> readNews(const std::filesystem::path& sourceDir)
{
    std::vector<NewsVersion> versions;
    std::ifstream file(sourceDir / "NEWS.md");
    const std::regex heading(R"(## ([0-9]+\.[0-9]+\.[0-9]+) \(([0-9]{4}-[0-9]{2}-[0-9]{2})\))");
    std::string line;
    std::smatch found;
    // The whole line must match: text after the closing bracket rules a heading out.
    while (std::getline(file, line))
        if (std::regex_match(line, found, heading))
            versions.push_back({found[1], found[2]});
    return versions;
}

} // namespace harness
