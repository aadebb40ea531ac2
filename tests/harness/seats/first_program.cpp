/*
 * Has a compositor's session report its environment through a file. The constructor writes a shell
 * script that prints the chosen variables, one a line; once the compositor has run it,
 * waitForValues() polls for the file and reads the lines back in the same order.
 */
#include "seats/first_program.h"

#include "process/bounds.h"

#include <fstream>

namespace fs = std::filesystem;

namespace harness {

FirstProgram::FirstProgram(const CaseFolder& folder, std::vector<std::string> variables,
                           const std::string& before, bool stays)
    : m_variables(std::move(variables)), m_told(folder / "told")
{
    std::string values;
    // DISPLAY adds "$DISPLAY" with its quotes, so an unset variable still gives printf an empty
    // argument and its line, and the values after it keep their places.
    for (const auto& name : m_variables)
        values += " \"$" + name + "\"";
    // Written whole, then renamed: the test never reads half of it.
    m_script = folder.write("first-program",
                            "#!/bin/sh\n" + (before.empty() ? "" : before + " || exit 1\n") +
                                "printf '%s\\n'" + values + " > " + shellQuoted(m_told + ".new") +
                                " && mv " + shellQuoted(m_told + ".new") + " " +
                                shellQuoted(m_told) + "\n" + (stays ? "exec sleep 100000\n" : ""),
                            fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
}

std::vector<std::string> FirstProgram::waitForValues(Process& compositor) const
{
    std::vector<std::string> values;
    waitFor(
        [&] {
            // Each poll reads the file from the start, so what an earlier one read must go.
            values.clear();
            std::ifstream in(m_told);
            for (std::string line; values.size() < m_variables.size() && std::getline(in, line);)
                values.push_back(line);
            return values.size() == m_variables.size() || !compositor.running();
        },
        kSessionStart);
    if (values.size() != m_variables.size())
        values.clear();
    return values;
}

} // namespace harness
