// The same commit gives the same Debian package, byte for byte: built twice
// from clones of the commit, in folders with different paths, one after the
// other, by builders with different home folders; and no file it installs
// names a folder of its builder. PRESET names the build (this machine's, or
// a cross build), BUILD_FOLDER the folder it builds in.
#include "judge/two_builds.h"
#include "process/process.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using Reproducible = harness::TwoBuilds;

TEST_F(Reproducible, DebianPackage)
{
    fs::path packages[2];
    for (int i = 0; i < 2; ++i) {
        const fs::path source = cloneAt(SOURCE_DIR, kWhere[i]);
        const std::string in =
            "cd " + harness::shellQuoted(source.string()) + " && " + builder(kWhere[i]);
        ASSERT_NO_FATAL_FAILURE(
            harness::runOrFail(in + "cmake --preset " PRESET " -DBUILD_TESTING=OFF"));
        ASSERT_NO_FATAL_FAILURE(harness::runOrFail(in + "cmake --build --preset " PRESET));
        ASSERT_NO_FATAL_FAILURE(harness::runOrFail(in + "sh -c 'cd " BUILD_FOLDER " && cpack'"));
        for (const auto& file : fs::directory_iterator(source / BUILD_FOLDER))
            if (file.path().extension() == ".deb")
                packages[i] = file.path();
        ASSERT_FALSE(packages[i].empty()) << "no package in " << source / BUILD_FOLDER;
        // The clone, its build folder and the builder's home are all there.
        const fs::path unpacked = m_dir / kWhere[i] / "unpacked";
        ASSERT_NO_FATAL_FAILURE(harness::unpackShipped(packages[i], unpacked));
        harness::expectNoneOf(unpacked, {m_dir.string()});
    }
    harness::expectSameBytes(packages[0], packages[1]);
}

} // namespace
