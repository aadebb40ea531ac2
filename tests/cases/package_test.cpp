// The Debian package CPack makes: what it holds, what it depends on, and,
// where the run may change the machine, that apt installs, runs and removes it.
#include "screen/image.h"
#include "judge/scene_checks.h"
#include "process/case_folder.h"
#include "process/debian_release.h"
#include "process/program_command.h"
#include "program/app_session.h"
#include "seats/virtual_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class DebianPackage : public ::testing::Test {
protected:
    // A failure here is kept for each test to report: one recorded in
    // SetUpTestSuite makes GoogleTest skip the suite's tests, which CTest
    // would then count as skipped, not failed.
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<harness::CaseFolder>();
        s_dir = s_folder->path();
        int status = -1;
        const std::string output = harness::runCommand("'" CPACK_COMMAND "' --config '" BUILD_DIR
                                                       "/CPackConfig.cmake' -B '" +
                                                           s_dir.string() + "' 2>&1",
                                                       &status);
        if (status != 0) {
            s_failure = "cpack failed: " + output;
            return;
        }
        for (const auto& file : fs::directory_iterator(s_dir))
            if (file.path().extension() == ".deb")
                s_package = file.path();
        if (s_package.empty())
            s_failure = "cpack made no .deb: " + output;
    }

    static void TearDownTestSuite() { s_folder.reset(); }

    std::string field(const char* name)
    {
        return harness::runCommand("dpkg-deb -f '" + s_package.string() + "' " + name);
    }

    static std::unique_ptr<harness::CaseFolder> s_folder;
    static fs::path s_dir;
    static fs::path s_package;
    static std::string s_failure;
};

std::unique_ptr<harness::CaseFolder> DebianPackage::s_folder;
fs::path DebianPackage::s_dir;
std::string DebianPackage::s_failure;
fs::path DebianPackage::s_package;

TEST_F(DebianPackage, HoldsTheProgramItsEntryAndIcon)
{
    ASSERT_FALSE(s_package.empty()) << s_failure;
    const std::string contents = harness::runCommand("dpkg-deb -c '" + s_package.string() + "'");
    for (const char* path :
         {"./usr/bin/opengl-test", "./usr/share/applications/opengl-test.desktop",
          "./usr/share/icons/hicolor/32x32/apps/opengl-test.png",
          "./usr/share/man/man1/opengl-test.1.gz", "./usr/share/doc/opengl-test/copyright",
          "./usr/share/doc/opengl-test/changelog.gz"})
        EXPECT_NE(contents.find(path), std::string::npos) << path << " missing from\n" << contents;
    EXPECT_EQ(field("Package"), "opengl-test\n");
}

TEST_F(DebianPackage, ShipsTheIconsThisMachineMakes)
{
    ASSERT_FALSE(s_package.empty()) << s_failure;
    // Every image the package holds: made by a tool that runs on the build
    // machine, so another architecture's package (a big-endian one above
    // all) must hold the same pictures as this machine's build makes.
    const fs::path unpacked = s_dir / "unpacked";
    int status = -1;
    const std::string output = harness::runCommand(
        "dpkg-deb -x '" + s_package.string() + "' '" + unpacked.string() + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << output;
    const fs::path icons = unpacked / "usr/share/icons/hicolor";
    for (const auto& [size, made] :
         {std::pair{"32x32", "opengl-test.png"}, std::pair{"64x64", "opengl-test-64.png"},
          std::pair{"128x128", "opengl-test-128.png"}}) {
        SCOPED_TRACE(size);
        const fs::path shipped = icons / size / "apps/opengl-test.png";
        ASSERT_TRUE(fs::exists(shipped));
        harness::expectSameImage(harness::readPng(shipped.string()),
                                 harness::readPng((fs::path(NATIVE_ICON_DIR) / made).string()),
                                 std::string("packaged-icon-") + size);
    }
}

TEST_F(DebianPackage, SaysWhichDebianReleaseAndArchitectureItIsFor)
{
    ASSERT_FALSE(s_package.empty()) << s_failure;
    // Built against one release's libraries, it installs on that release
    // only; its version, and so its file name, say which.
    const std::string release = harness::debianRelease(SOURCE_DIR);
    ASSERT_FALSE(release.empty()) << "this machine's release is not one the project knows";
    const std::string version = std::string(NEWS_VERSION) + "~deb" + release;
    EXPECT_EQ(field("Version"), version + "\n");
#ifdef PACKAGE_ARCHITECTURE
    const std::string architecture = PACKAGE_ARCHITECTURE;
#else
    // Built for this machine, then.
    std::string architecture = harness::runCommand("dpkg --print-architecture");
    architecture.erase(architecture.find('\n'));
#endif
    EXPECT_EQ(field("Architecture"), architecture + "\n");
    EXPECT_EQ(s_package.filename().string(),
              "opengl-test_" + version + "_" + architecture + ".deb");
}

TEST_F(DebianPackage, DependsOnTheLibrariesItLinks)
{
    ASSERT_FALSE(s_package.empty()) << s_failure;
    const std::string depends = field("Depends");
    // Worked out by dpkg-shlibdeps from the linked libraries, so each of
    // the program's direct dependencies must be there.
    for (const char* package : {"libwxgtk-gl3.2-1", "libwxgtk3.2-1", "libwxbase3.2-1",
                                "libglu1-mesa", "libc6", "libstdc++6"})
        EXPECT_NE(depends.find(package), std::string::npos) << package << " not in " << depends;
}

TEST_F(DebianPackage, PassesLintian)
{
    ASSERT_FALSE(s_package.empty()) << s_failure;
    if (!OPENGL_TEST_HARDENED)
        GTEST_SKIP() << "packages are made from the hardened release build, not this one";
    int status = -1;
    // Info and pedantic tags too; lintian's remark about running as root
    // goes to stderr and is not a finding about the package. Its index of
    // the package's ELF files stays in a temporary file it does not
    // remove: in the case's folder, that goes with the folder.
    const std::string findings = harness::runCommand(
        "TMPDIR='" + s_dir.string() + "' lintian -I -E --pedantic --no-tag-display-limit '" +
            s_package.string() + "'",
        &status);
    EXPECT_EQ(findings, "");
    EXPECT_EQ(status, 0) << findings;
}

TEST_F(DebianPackage, DescribesItselfWithinDebianLines)
{
    ASSERT_FALSE(s_package.empty()) << s_failure;
    const std::string description = field("Description");
    EXPECT_EQ(description.rfind("shows whether OpenGL works in a desktop window\n", 0), 0u)
        << description;
    EXPECT_NE(description.find("\"OpenGL Test\""), std::string::npos) << description;
    std::istringstream lines(description);
    std::string line;
    while (std::getline(lines, line))
        EXPECT_LE(line.size(), 80u) << line;
    EXPECT_EQ(field("Maintainer"), "opengl-test developers <opengl-test@example.org>\n");
}

TEST_F(DebianPackage, AptInstallsRunsAndRemovesIt)
{
    ASSERT_FALSE(s_package.empty()) << s_failure;
    // This changes the machine's installed packages, so it runs only where
    // that was asked for (CI's throwaway machines).
    if (!std::getenv("OPENGL_TEST_SYSTEM_INSTALL"))
        GTEST_SKIP() << "set OPENGL_TEST_SYSTEM_INSTALL=1 to install the package with apt";
    int status = -1;
    std::string output = harness::runCommand("DEBIAN_FRONTEND=noninteractive apt-get install -y '" +
                                                 s_package.string() + "' 2>&1",
                                             &status);
    ASSERT_EQ(status, 0) << output;
    {
        harness::DisplayOptions options;
        options.windowManager = true;
        harness::VirtualDisplay display(options);
        harness::AppSession app(harness::programCommand("/usr/bin/opengl-test"), display.display());
        EXPECT_TRUE(app.waitForFirstFrame()) << app.report();
        app.x().closeViaWindowManager(app.window());
        harness::expectCleanExit(app);
    }
    output = harness::runCommand(
        "DEBIAN_FRONTEND=noninteractive apt-get remove -y opengl-test 2>&1", &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_FALSE(fs::exists("/usr/bin/opengl-test"));
    EXPECT_FALSE(fs::exists("/usr/share/applications/opengl-test.desktop"));
}

} // namespace
