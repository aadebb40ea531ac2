// The same commit gives the same Windows program file, installer and ZIP,
// byte for byte: built twice from clones of the commit, in folders with
// different paths, one after the other, by builders with different home
// folders, each with a copy of the toolkit's build in its own cache folder
// (building the toolkit twice would take half an hour). What the installer
// and the ZIP hold names no folder of the builder, nor the cache folder
// where the toolkit was built.
#include "judge/two_builds.h"
#include "process/process.h"
#include "process/read_file.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// What a Windows person downloads, named for the version.
constexpr const char* kInstaller = "opengl-test-" NEWS_VERSION "-win64.exe";
constexpr const char* kZip = "opengl-test-" NEWS_VERSION "-win64.zip";

using Reproducible = harness::TwoBuilds;

TEST_F(Reproducible, WindowsProgramInstallerAndZip)
{
    // The toolkit the Windows build uses: PREFIX/lib/cmake/wxWidgets (from
    // 3.2.11 on, wxWidgets-3.2).
    const std::string cache = harness::readFile(std::string(WINDOWS_BUILD) + "/CMakeCache.txt");
    const auto at = cache.find("\nwxWidgets_DIR:");
    ASSERT_NE(at, std::string::npos) << "the Windows build names no toolkit";
    const auto value = cache.find('=', at) + 1;
    const fs::path packageDir = cache.substr(value, cache.find('\n', value) - value);
    const fs::path toolkit = packageDir.parent_path().parent_path().parent_path();

    fs::path builds[2];
    for (int i = 0; i < 2; ++i) {
        const fs::path source = cloneAt(SOURCE_DIR, kWhere[i]);
        const fs::path copy = m_dir / kWhere[i] / "home/.cache/opengl-test" / toolkit.filename();
        fs::create_directories(copy.parent_path());
        ASSERT_NO_FATAL_FAILURE(harness::runOrFail("cp -a " +
                                                   harness::shellQuoted(toolkit.string()) + " " +
                                                   harness::shellQuoted(copy.string())));
        const std::string in =
            "cd " + harness::shellQuoted(source.string()) + " && " + builder(kWhere[i]);
        ASSERT_NO_FATAL_FAILURE(harness::runOrFail(
            in + "cmake --preset windows -DwxWidgets_DIR=" +
            harness::shellQuoted((copy / packageDir.lexically_relative(toolkit)).string())));
        ASSERT_NO_FATAL_FAILURE(harness::runOrFail(in + "cmake --build --preset windows"));
        ASSERT_NO_FATAL_FAILURE(harness::runOrFail(in + "sh -c 'cd build-windows && cpack'"));
        builds[i] = source / "build-windows";
        // The clone, its build folder, the builder's home and cache are
        // all there.
        for (const char* shipped : {kInstaller, kZip}) {
            SCOPED_TRACE(shipped);
            const fs::path unpacked = m_dir / kWhere[i] / "unpacked" / shipped;
            ASSERT_NO_FATAL_FAILURE(harness::unpackShipped(builds[i] / shipped, unpacked));
            harness::expectNoneOf(unpacked, {m_dir.string(), toolkit.parent_path().string()});
        }
    }
    for (const char* file : {"src/opengl-test.exe", kInstaller, kZip}) {
        SCOPED_TRACE(file);
        harness::expectSameBytes(builds[0] / file, builds[1] / file);
    }
}

} // namespace
