// A whole file's bytes, for the checks that read the project's own files
// and build outputs.
#pragma once

#include <filesystem>
#include <string>

namespace harness {

// Empty where the file cannot be read.
std::string readFile(const std::filesystem::path& path);

} // namespace harness
