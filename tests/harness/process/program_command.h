// How a test starts the program it drives. A test program built to drive
// another architecture's build is compiled with OPENGL_TEST_EMULATOR, the
// emulator's command line (words apart by spaces), which then comes first.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#ifndef OPENGL_TEST_EMULATOR
#define OPENGL_TEST_EMULATOR ""
#endif

namespace harness {

inline std::vector<std::string> programCommand(const std::string& program,
                                               const std::vector<std::string>& args = {})
{
    std::vector<std::string> command;
    std::istringstream emulator(OPENGL_TEST_EMULATOR);
    for (std::string word; emulator >> word;)
        command.push_back(word);
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

} // namespace harness
