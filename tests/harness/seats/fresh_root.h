// A fresh Debian system for one case: a root of a release as debootstrap
// left it (./scripts/debian/root --scratch), in which a case does what a
// person does on a new machine (adds an apt repository, installs from it),
// and which is thrown away, with all it changed, when the case ends.
#pragma once

#include "process/bounds.h"
#include "process/process.h"

#include <memory>
#include <string>
#include <vector>

namespace harness {

// Making the release's root the first time on a machine (debootstrap of
// some hundred packages) takes minutes, under emulation too (its
// bound scales with the case's slowdown); a root already made starts
// within a second.
inline constexpr std::chrono::minutes kRootMade{15};

// It shares the machine's network (loopback servers are reached at their
// addresses) and its X displays' abstract sockets, which clients try
// first; its /tmp is its own.
class FreshRoot {
public:
    // A root of Debian `codename`, made by the scripts of the clone at
    // `sourceDir`, ready when this returns; unavailable() says why where
    // none can be made here, failure() why one was not. Of the machine's
    // own architecture, or of `arch` (a Debian architecture), whose
    // programs qemu's user mode runs there.
    FreshRoot(const std::string& sourceDir, const std::string& codename,
              const std::string& arch = "");
    ~FreshRoot();
    FreshRoot(const FreshRoot&) = delete;
    FreshRoot& operator=(const FreshRoot&) = delete;

    // Not root, a tool missing, or already inside a root of the project's
    // own (a root nested in one is not made); empty where it can be had.
    const std::string& unavailable() const { return m_unavailable; }
    // Why the root did not become ready, with what its making said; empty
    // once it is.
    const std::string& failure() const { return m_failure; }

    // Runs `command` (a shell command line) in it as root, with the plain
    // environment of a login there and no input; what it wrote, stdout and
    // stderr together, and its exit status in `status`.
    std::string run(const std::string& command, int* status = nullptr) const;
    // The command line that starts `argv` in it as root, with the caller's
    // environment, as the same process (for AppSession or Process).
    std::vector<std::string> command(const std::vector<std::string>& argv) const;

private:
    std::string m_unavailable;
    std::string m_failure;
    std::unique_ptr<Process> m_root;
    // The root's command ends when it reads the end of this pipe: when the
    // case closes it, or when the case's process ends however it ends.
    int m_hold = -1;
    std::string m_pid;
};

} // namespace harness
