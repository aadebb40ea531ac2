/*
 * Makes a uniquely named folder under /tmp and removes it with its contents on destruction, unless
 * the case asked to keep it and failed.
 */
#include "process/case_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace harness {

CaseFolder::CaseFolder(Keep keep) : m_keep(keep)
{
    // mkdtemp writes the name it chose over the X's, so this is a writable array.
    char path[] = "/tmp/opengl-test-case-XXXXXX";
    if (!mkdtemp(path))
        throw std::runtime_error("cannot create a folder for the case");
    m_path = path;
}

CaseFolder::~CaseFolder()
{
    if (m_keep == Keep::OnFailure && ::testing::Test::HasFailure()) {
        std::cout << "kept for a look: " << m_path.string() << "\n";
        return;
    }
    // With an error code remove_all reports failure without throwing, which would end the program
    // in a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string CaseFolder::write(const std::string& name, const std::string& text,
                              std::filesystem::perms perms) const
{
    const auto path = m_path / name;
    std::ofstream(path) << text;
    std::filesystem::permissions(path, perms);
    return path.string();
}

} // namespace harness
