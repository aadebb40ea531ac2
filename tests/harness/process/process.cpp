#include "process/process.h"

#include "process/bounds.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace harness {

Process::Process(const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env)
{
    // Its stderr goes to a file whose name is gone at once, read through the
    // descriptor kept here: a test that is killed leaves none behind.
    char errTemplate[] = "/tmp/opengl-test-stderr-XXXXXX";
    m_errFd = mkostemp(errTemplate, O_CLOEXEC);
    if (m_errFd < 0)
        throw std::runtime_error("cannot create a file for stderr");
    unlink(errTemplate);

    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid < 0) {
        close(m_errFd);
        throw std::runtime_error("fork failed");
    }
    if (m_pid == 0) {
        // Own process group, so that a test's teardown can end helpers too.
        setpgid(0, 0);
        // A test that is killed (CTest's bound) runs no teardown: what it
        // started, a guest's QEMU among them, is told to end with it rather
        // than left running on its own.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        for (const auto& [name, value] : env) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        const int nullFd = open("/dev/null", O_RDWR);
        dup2(nullFd, STDIN_FILENO);
        dup2(nullFd, STDOUT_FILENO);
        dup2(m_errFd, STDERR_FILENO);
        std::vector<char*> args;
        for (const auto& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
}

Process::~Process()
{
    if (!m_exit && m_pid > 0) {
        // Its whole group is asked to end first, so that an X server (or a
        // compositor's XWayland) removes its lock file and socket: left
        // behind, they pile up in /tmp, and a later server that may not
        // remove them (one run as nobody) is turned away. What is left of
        // the group after the bound is made to end.
        kill(-m_pid, SIGTERM);
        bool reaped = false;
        waitFor(
            [&] {
                reaped = reaped || waitpid(m_pid, nullptr, WNOHANG) == m_pid;
                return reaped && kill(-m_pid, 0) != 0;
            },
            std::chrono::seconds(3), std::chrono::milliseconds(5));
        kill(-m_pid, SIGKILL);
        if (!reaped)
            waitpid(m_pid, nullptr, 0);
    }
    close(m_errFd);
}

bool Process::running()
{
    if (m_exit)
        return false;
    int status = 0;
    const pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid) {
        m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return false;
    }
    return true;
}

std::optional<int> Process::waitExit(std::chrono::milliseconds native,
                                     std::chrono::milliseconds pause)
{
    waitFor([this] { return !running(); }, native, pause);
    return m_exit;
}

double Process::cpuSeconds() const
{
    return cpuSecondsOf(m_pid);
}

double cpuSecondsOf(pid_t pid)
{
    // Each thread's run time in nanoseconds, from the scheduler: far finer
    // than the clock ticks of /proc/<pid>/stat.
    double total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        unsigned long long runNs = 0;
        if (schedstat >> runNs)
            total += static_cast<double>(runNs) * 1e-9;
    }
    return total;
}

long Process::statusKiB(const char* wanted) const
{
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == wanted) {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

std::string shellQuoted(const std::string& word)
{
    std::string out = "'";
    for (char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string runCommand(const std::string& command, int* status)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run: " + command);
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    const int result = pclose(pipe);
    if (status)
        *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::string Process::errorOutput() const
{
    std::string text;
    char chunk[4096];
    for (ssize_t got;
         (got = pread(m_errFd, chunk, sizeof chunk, static_cast<off_t>(text.size()))) > 0;)
        text.append(chunk, static_cast<std::size_t>(got));
    return text;
}

std::vector<std::string> processesMarked(const std::string& variable, const std::string& value)
{
    const std::string mark = variable + "=" + value;
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        bool marked = false;
        for (std::string each; std::getline(environ, each, '\0');)
            marked = marked || each == mark;
        if (!marked)
            continue;
        std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
        std::string command;
        for (std::string word; std::getline(cmdline, word, '\0');)
            command += " " + word;
        found.push_back(pid + command);
    }
    return found;
}

} // namespace harness
