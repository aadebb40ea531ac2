// How a session started by a compositor tells the test what it got: its
// first program, a script of the case's own, writes the values of some
// environment variables (the X display XWayland took, the Wayland socket,
// an IPC socket) to a file once it runs. Every compositor that starts a
// program of its session is asked the same way.
#pragma once

#include "process/case_folder.h"
#include "process/process.h"

#include <string>
#include <vector>

namespace harness {

class FirstProgram {
public:
    // `before` runs first (a command line, or empty); the script then
    // stays, where the compositor ends with its session's first program.
    FirstProgram(const CaseFolder& folder, std::vector<std::string> variables,
                 const std::string& before = "", bool stays = false);

    // The script, executable by anyone who can reach the case's folder.
    const std::string& path() const { return m_script; }
    // The values, in the order asked (an unset one empty), once told;
    // empty where the compositor ended first or the session-start bound
    // ran out.
    std::vector<std::string> waitForValues(Process& compositor) const;

private:
    std::vector<std::string> m_variables;
    std::string m_told;
    std::string m_script;
};

} // namespace harness
