/*
 * Copies a file's bytes through stream-buffer iterators, so newlines and zero bytes stay as they
 * are.
 */
#include "process/read_file.h"

#include <fstream>
#include <iterator>

namespace harness {

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace harness
