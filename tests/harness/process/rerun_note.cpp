/*
 * Hooks a listener into GoogleTest that, after a failed test, prints a command line made of the
 * running executable's own path and a filter naming that one test. The listed environment
 * variables that are set and the effective user id follow it. The listener is registered through a
 * function-local static and only reads the test's result.
 */
#include "process/rerun_note.h"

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
        // readlink adds no terminating zero and returns -1 on failure, so the path is cut by
        // length and a fixed phrase stands in without one.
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

} // namespace

namespace harness {

bool noteHowToRerun()
{
    // The initialiser runs once, so a second call adds no second note; GoogleTest's list owns the
    // listener.
    static const bool appended = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new RerunNote);
        return true;
    }();
    return appended;
}

} // namespace harness
