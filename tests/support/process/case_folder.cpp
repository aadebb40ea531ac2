/*
 * Keeps a test case's files in a fresh directory under /tmp, removed with the object.
 */
#include "process/case_folder.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace support {

CaseFolder::CaseFolder()
{
    // mkdtemp rewrites the X's in place, so this must be a writable array.
    char path[] = "/tmp/opengl-test-case-XXXXXX";
    if (!mkdtemp(path))
        throw std::runtime_error("cannot create a folder for the case");
    m_path = path;
}

CaseFolder::~CaseFolder()
{
    // With an error code, a failed removal doesn't throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string CaseFolder::write(const std::string& name, const std::string& text,
                              std::filesystem::perms perms) const
{
    const auto path = m_path / name;
    std::ofstream(path) << text;
    // The temporary stream has already closed the file here.
    std::filesystem::permissions(path, perms);
    return path.string();
}

} // namespace support
