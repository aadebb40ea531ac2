// The same commit gives the same Debian package, byte for byte: built twice
// from clones of the commit, in folders with different paths, one after the
// other, by builders with different home folders.
#include "process.h"
#include "two_builds.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using Reproducible = support::TwoBuilds;

TEST_F(Reproducible, DebianPackage)
{
    fs::path packages[2];
    for (int i = 0; i < 2; ++i) {
        const fs::path source = cloneAt(SOURCE_DIR, kWhere[i]);
        const std::string in =
            "cd " + support::shellQuoted(source.string()) + " && " + builder(kWhere[i]);
        ASSERT_NO_FATAL_FAILURE(
            support::runOrFail(in + "cmake --preset release -DBUILD_TESTING=OFF"));
        ASSERT_NO_FATAL_FAILURE(support::runOrFail(in + "cmake --build --preset release"));
        ASSERT_NO_FATAL_FAILURE(support::runOrFail(in + "sh -c 'cd build && cpack'"));
        for (const auto& file : fs::directory_iterator(source / "build"))
            if (file.path().extension() == ".deb")
                packages[i] = file.path();
        ASSERT_FALSE(packages[i].empty()) << "no package in " << source / "build";
    }
    support::expectSameBytes(packages[0], packages[1]);
}

} // namespace
