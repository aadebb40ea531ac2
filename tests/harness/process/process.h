// A child process started for a test: its pid, its exit, its CPU time and
// memory as the kernel reports them.
#pragma once

#include "process/bounds.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace harness {

class Process {
public:
    // Starts argv[0] with the caller's environment plus `env` (an empty
    // value removes a variable). stderr goes to a file readable later.
    explicit Process(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return m_pid; }
    bool running();
    // The exit code, or nullopt if it did not end within bound(native). A
    // death by signal is reported as minus the signal number.
    std::optional<int> waitExit(std::chrono::milliseconds native = kReply,
                                std::chrono::milliseconds pause = std::chrono::milliseconds(1));
    double cpuSeconds() const;
    long residentKiB() const { return statusKiB("VmRSS:"); }
    long peakResidentKiB() const { return statusKiB("VmHWM:"); }
    std::string errorOutput() const;

private:
    long statusKiB(const char* key) const;

    pid_t m_pid = -1;
    std::optional<int> m_exit;
    int m_errFd = -1;
};

// Runs a shell command line built by a test from its own paths; its
// standard output, and its exit status in `status`.
std::string runCommand(const std::string& command, int* status = nullptr);
// A command's output, or any text, split into its lines.
std::vector<std::string> lines(const std::string& text);
// One word of such a command line, quoted for the shell.
std::string shellQuoted(const std::string& word);
// Every running process, ours or not, whose environment holds
// `variable`=`value` (a mark set in the environment of a program started by
// the test, which whatever it starts inherits): "pid command line" each.
std::vector<std::string> processesMarked(const std::string& variable, const std::string& value);

// The CPU time of any process, ours or not: its threads' run time as the
// scheduler counts it; 0 once it is gone.
double cpuSecondsOf(pid_t pid);

} // namespace harness
