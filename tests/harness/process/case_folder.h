// A folder of one case's own, for its configs, keys, sockets and logs.
#pragma once

#include <filesystem>
#include <string>

namespace harness {

// Made fresh under /tmp; gone, with all it holds, when the case ends, or
// kept where the case failed and `keep` asks for that (two builds, to be
// compared by hand), its path then printed.
class CaseFolder {
public:
    enum class Keep { Never, OnFailure };
    explicit CaseFolder(Keep keep = Keep::Never);
    ~CaseFolder();
    CaseFolder(const CaseFolder&) = delete;
    CaseFolder& operator=(const CaseFolder&) = delete;

    std::string operator/(const std::string& name) const { return (m_path / name).string(); }
    // Writes `text` to the file `name` in it, with `perms`; its path.
    std::string write(const std::string& name, const std::string& text,
                      std::filesystem::perms perms = std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::owner_write) const;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    Keep m_keep;
};

} // namespace harness
