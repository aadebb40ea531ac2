// Compiled into each test program: a failed case ends with the command line
// that runs it alone again, and the environment the suite ran in, so that a
// log read after its machine is gone says how to reproduce what it shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

class RerunNote : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        if (!info.result()->Failed())
            return;
        char self[4096] = {};
        // readlink adds no terminating zero and returns -1 on failure, so the length decides below
        // between the path and a fallback text.
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string environment;
        for (const char* name : {"OPENGL_TEST_ROOT", "OPENGL_TEST_CACHE", "DISPLAY",
                                 "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "LANG"})
            if (const char* value = std::getenv(name))
                environment += std::string(" ") + name + "=" + value;
        std::cout << "to run this case again: "
                  << (std::getenv("OPENGL_TEST_ROOT") ? std::string("./scripts/debian/root ") +
                                                            std::getenv("OPENGL_TEST_ROOT") + " "
                                                      : "")
                  << (length > 0 ? std::string(self, length) : "the test program")
                  << " --gtest_filter='" << info.test_suite_name() << "." << info.name()
                  << "'\nthe suite's environment:"
                  << (environment.empty() ? " none of its own" : environment) << " (uid "
                  << geteuid() << ")\n";
    }
};

const bool kRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RerunNote);
    return true;
}();

} // namespace
