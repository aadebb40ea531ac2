// What `cmake --install` puts in place, and that the installed program
// starts and draws, as a desktop launcher would start it.
#include "screen/image.h"
#include "judge/oracle.h"
#include "judge/scene_judge.h"
#include "judge/scene_checks.h"
#include "process/case_folder.h"
#include "process/debian_release.h"
#include "process/news.h"
#include "process/read_file.h"
#include "program/app_session.h"
#include "seats/virtual_display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> readDesktopEntry(const fs::path& path)
{
    std::map<std::string, std::string> keys;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos && line[0] != '#' && line[0] != '[')
            keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

// Width and height from a PNG's header, which starts with the IHDR chunk.
std::pair<int, int> pngSize(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    unsigned char header[24] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    auto be32 = [&](int at) {
        return header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3];
    };
    return {be32(16), be32(20)};
}

class Installed : public ::testing::Test {
protected:
    void SetUp() override
    {
        int status = -1;
        const std::string output = harness::runCommand(
            "DESTDIR='" + m_staging.path().string() +
                "' '" CMAKE_COMMAND "' --install '" BUILD_DIR "' --prefix /usr 2>&1",
            &status);
        ASSERT_EQ(status, 0) << output;
    }

    harness::CaseFolder m_staging;
};

TEST_F(Installed, ExecutableDesktopEntryAndIconLandWhereDesktopsLook)
{
    const fs::path usr = m_staging.path() / "usr";
    const fs::path executable = usr / "bin/opengl-test";
    const fs::path entry = usr / "share/applications/opengl-test.desktop";
    const fs::path icon = usr / "share/icons/hicolor/32x32/apps/opengl-test.png";
    ASSERT_TRUE(fs::exists(executable));
    EXPECT_NE(fs::status(executable).permissions() & fs::perms::others_exec, fs::perms::none);
    ASSERT_TRUE(fs::exists(entry));
    ASSERT_TRUE(fs::exists(icon));
    EXPECT_EQ(pngSize(icon), std::make_pair(32, 32));

    int status = -1;
    const std::string complaints =
        harness::runCommand("desktop-file-validate '" + entry.string() + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << complaints;
    EXPECT_EQ(complaints, "");

    const auto keys = readDesktopEntry(entry);
    EXPECT_EQ(keys.at("Exec"), executable.filename().string());
    EXPECT_EQ(keys.at("Icon"), icon.stem().string());
    EXPECT_EQ(keys.at("Name"), "OpenGL Test");

    // Started from the staged copy, it draws, and its window is the one the
    // entry claims, so that docks group it under the entry's icon.
    harness::DisplayOptions options;
    options.windowManager = true;
    harness::VirtualDisplay display(options);
    harness::AppSession app({executable.string()}, display.display());
    ASSERT_TRUE(app.waitForFirstFrame()) << app.report();
    harness::Oracle oracle({ORACLE_EXE});
    harness::expectScene(app, oracle, "the staged copy");
    const std::string wmClass = app.x().windowClass(app.window());
    EXPECT_EQ(wmClass.substr(wmClass.find('/') + 1), keys.at("StartupWMClass"));
    app.x().closeViaWindowManager(app.window());
    harness::expectCleanExit(app);
}

TEST_F(Installed, ManualPageRendersCleanlyAndNamesTheExitStatus)
{
    const fs::path page = m_staging.path() / "usr/share/man/man1/opengl-test.1.gz";
    ASSERT_TRUE(fs::exists(page));
    int status = -1;
    // -ww turns on every warning; -z formats without printing.
    const std::string warnings = harness::runCommand(
        "gzip -dc '" + page.string() + "' | groff -man -Tutf8 -ww -z 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(warnings, "");
    const std::string text = harness::runCommand(
        "gzip -dc '" + page.string() + "' | groff -man -Tascii -P-cbou 2>&1", &status);
    EXPECT_EQ(status, 0);
    for (const char* part :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "ENVIRONMENT", "SEE ALSO",
          "The window was closed", "GLX version not found", "opengl-test " NEWS_VERSION})
        EXPECT_NE(text.find(part), std::string::npos) << part << " not in\n" << text;
}

TEST_F(Installed, LicenceAndChangelogLandInTheDocumentationFolder)
{
    const fs::path doc = m_staging.path() / "usr/share/doc/opengl-test";
    ASSERT_TRUE(fs::exists(doc / "copyright"));
    std::ifstream copyright(doc / "copyright");
    const std::string text((std::istreambuf_iterator<char>(copyright)),
                           std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Copyright: 2026 the opengl-test developers"), std::string::npos);
    EXPECT_NE(text.find("License: Expat"), std::string::npos);
    int status = -1;
    const std::string changelog =
        harness::runCommand("gzip -dc '" + (doc / "changelog.gz").string() + "'", &status);
    EXPECT_EQ(status, 0);
    // Debian's changelog, under an entry whose version and distribution
    // name the Debian release it was built on (a derivative's base).
    const auto news = harness::readNews(SOURCE_DIR);
    ASSERT_FALSE(news.empty()) << "NEWS.md names no version";
    const std::string entry = "opengl-test (" + news[0].version + "~deb" +
                              harness::debianRelease(SOURCE_DIR) + ") " +
                              harness::debianRelease(SOURCE_DIR, "--codename") + ";";
    EXPECT_EQ(changelog.rfind(entry, 0), 0u) << changelog;
    const std::string debian = harness::readFile(fs::path(SOURCE_DIR) / "debian/changelog");
    ASSERT_GE(changelog.size(), debian.size());
    EXPECT_EQ(changelog.substr(changelog.size() - debian.size()), debian)
        << "the package's changelog does not end with debian/changelog:\n"
        << changelog;
    // Made without a name or time in the gzip header, the same text gives
    // the same bytes on every build.
    const std::string header = harness::runCommand("head -c 8 '" + (doc / "changelog.gz").string() +
                                                   "' | od -An -tx1 | tr -d ' \\n'");
    EXPECT_EQ(header, "1f8b080000000000");
}

TEST_F(Installed, SoftwareCentresFindLargeIconsOfTheSamePicture)
{
    const fs::path icons = m_staging.path() / "usr/share/icons/hicolor";
    const harness::Image small = harness::readPng((icons / "32x32/apps/opengl-test.png").string());
    ASSERT_EQ(small.width, 32);
    for (const int size : {64, 128}) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        const harness::Image large =
            harness::readPng((icons / name / "apps/opengl-test.png").string());
        ASSERT_EQ(large.width, size) << name;
        ASSERT_EQ(large.height, size) << name;
        // Each pixel of the 32 x 32 icon becomes a square block of the same
        // colour: the pixel art is scaled, not redrawn or smoothed.
        const int factor = size / 32;
        int differing = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                differing += !(large.at(x, y) == small.at(x / factor, y / factor));
        EXPECT_EQ(differing, 0) << name;
    }
}

TEST_F(Installed, AppStreamMetadataValidatesAndNamesWhatIsInstalled)
{
    const fs::path metainfo =
        m_staging.path() / "usr/share/metainfo/org.example.opengl_test.metainfo.xml";
    ASSERT_TRUE(fs::exists(metainfo));
    int status = -1;
    const std::string remarks = harness::runCommand(
        "appstreamcli validate --pedantic --no-net '" + metainfo.string() + "' 2>&1", &status);
    // Errors and warnings fail it; a remark is kept in the log. Debian 12's
    // validator remarks on the developer element, which it predates.
    EXPECT_EQ(status, 0) << remarks;
    std::cout << remarks;
    std::ifstream file(metainfo);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    // What a software centre starts and what it says the package provides
    // must be what the package installs.
    const std::string launchable = "<launchable type=\"desktop-id\">opengl-test.desktop<";
    EXPECT_NE(text.find(launchable), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(m_staging.path() / "usr/share/applications/opengl-test.desktop"));
    EXPECT_NE(text.find("<binary>opengl-test</binary>"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(m_staging.path() / "usr/bin/opengl-test"));
    // Each version of NEWS.md, newest first, with its date.
    std::string::size_type after = 0;
    for (const auto& news : harness::readNews(SOURCE_DIR)) {
        const std::string release =
            "<release version=\"" + news.version + "\" date=\"" + news.date + "\">";
        const auto at = text.find(release, after);
        EXPECT_NE(at, std::string::npos) << release << " not in, or out of order in\n" << text;
        after = at == std::string::npos ? after : at;
    }
}

} // namespace
