/*
 * Puts a proxy process on a display number of its own, in front of another display, and reads what
 * it did from its log. The constructor hands the proxy its socket, the display behind and the
 * refusals as arguments, then waits for the log to say it listens. The two counting methods parse
 * that same log anew at each call, so their results grow as clients send requests.
 */
#include "seats/refusing_proxy.h"

#include "process/bounds.h"
#include "seats/virtual_display.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace harness {

RefusingProxy::RefusingProxy(const std::string& proxyProgram, const std::string& behind,
                             const std::vector<WireRefusal>& refusals,
                             const std::string& glxVersion)
{
    // Far from the numbers Xvfb picks for itself. Another seat may take the
    // number found free before the proxy does: then the next one.
    int from = 600;
    for (;;) {
        const int number = freeDisplayNumber(from);
        m_name = ":" + std::to_string(number);
        m_socket = "/tmp/.X11-unix/X" + std::to_string(number);
        std::vector<std::string> argv = {proxyProgram, m_socket, behind};
        if (!glxVersion.empty())
            argv.push_back("version:" + glxVersion);
        // A refusal with minor 5, error BadMatch and from 2 becomes the argument "5:BadMatch:2".
        for (const auto& each : refusals)
            argv.push_back(std::to_string(each.minor) + ":" + each.error + ":" +
                           std::to_string(each.from));
        m_proxy = std::make_unique<Process>(argv);
        const bool settled = waitFor(
            [&] { return log().find("listening\n") != std::string::npos || !m_proxy->running(); });
        if (settled && m_proxy->running())
            return;
        if (!settled)
            throw std::runtime_error("the refusing proxy for " + behind +
                                     " did not listen within " + describeBound(kReply) + ": " +
                                     log());
        if (log().find("Address already in use") == std::string::npos)
            throw std::runtime_error("the refusing proxy for " + behind +
                                     " ended before it listened: " + log());
        // The search goes on past the number just lost: after 600 was taken, it starts at 601.
        from = number + 1;
    }
}

RefusingProxy::~RefusingProxy()
{
    // The proxy goes first, so that the socket is not removed while it still listens there.
    m_proxy.reset();
    // Where it was made to end before it could, its socket is left.
    std::error_code ignored;
    // With an error code the removal does not throw, which in a destructor would end the test
    // program.
    std::filesystem::remove(m_socket, ignored);
}

std::vector<int> RefusingProxy::glxRequestsSeen() const
{
    std::vector<int> seen;
    std::istringstream text(log());
    std::string line;
    const std::string mark = "glx request ";
    while (std::getline(text, line)) {
        if (line.rfind(mark, 0) != 0)
            continue;
        // The number is read up to the first character that is not a digit. Requests logged as 3,
        // 5, 3 give {3, 5}.
        const int minor = std::stoi(line.substr(mark.size()));
        if (std::find(seen.begin(), seen.end(), minor) == seen.end())
            seen.push_back(minor);
    }
    return seen;
}

int RefusingProxy::refusedCount() const
{
    std::istringstream text(log());
    std::string line;
    // Repeats count here, unlike in glxRequestsSeen().
    int count = 0;
    while (std::getline(text, line))
        count += line.rfind("refused ", 0) == 0;
    return count;
}

} // namespace harness
