// A local user made for one case (an RDP session's login), removed with
// it, with every process left running as it.
#pragma once

#include <string>

namespace harness {

// Its processes are found by its user ID, which other roots on the machine
// (whose processes all share one process table) may give to users of their
// own: it gets one that no process has, far above where useradd numbers
// users.
class LocalUser {
public:
    // Makes the user, with `home` and `password`, where users may be made
    // here; throws where making it fails.
    LocalUser(const std::string& home, const std::string& password);
    ~LocalUser();
    LocalUser(const LocalUser&) = delete;
    LocalUser& operator=(const LocalUser&) = delete;

    // Why no user can be made here (not root, or no useradd); empty once
    // it is made.
    const std::string& unavailable() const { return m_unavailable; }
    const std::string& name() const { return m_name; }

private:
    void remove() const;

    const std::string m_name = "opengl-test-rdp";
    std::string m_unavailable;
    std::string m_id;
};

} // namespace harness
