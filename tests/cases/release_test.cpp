// Which Debian release the scripts take a system for: Debian's own by its
// codename, a derivative by the Debian release it is based on (with a
// warning that names it), anything else refused with the releases known;
// and that every choice made by release follows the release taken, not the
// system's own name: the packages asked for, the archive entries a root is
// made from, and where the Windows build is made.
#include "process/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct SystemCase {
    const char* name;
    const char* osRelease;
    const char* debianVersion;
    // The row printed, or empty where the system is refused.
    const char* row;
    // The codename of the release taken.
    const char* codename;
    // What stderr must hold: the warning, or the refusal.
    const char* told;
};

const SystemCase kSystems[] = {
    {"Debian13", "VERSION_CODENAME=trixie\nID=debian\n", "13.2", "13 trixie stable", "trixie", ""},
    {"DebianUnstable", "VERSION_CODENAME=sid\nID=debian\n", "forky/sid", "14 sid moving", "sid",
     ""},
    {"RaspberryPiOs", "VERSION_CODENAME=bookworm\nID=raspbian\nID_LIKE=debian\n", "12.9",
     "12 bookworm stable", "bookworm", ""},
    {"Ubuntu",
     "PRETTY_NAME=\"Ubuntu 24.04 LTS\"\nVERSION_CODENAME=noble\nID=ubuntu\nID_LIKE=debian\n",
     "trixie/sid", "13 trixie stable", "trixie",
     "warning: Ubuntu 24.04 LTS (noble) is not a Debian release this project knows: taken for "
     "Debian 13 (trixie), which it is based on (/etc/debian_version: trixie/sid)"},
    {"Lmde",
     "PRETTY_NAME=\"LMDE 6 (faye)\"\nVERSION_CODENAME=faye\nID=linuxmint\nID_LIKE=debian\n"
     "DEBIAN_CODENAME=bookworm\n",
     "12.5", "12 bookworm stable", "bookworm",
     "taken for Debian 12 (bookworm), which it is based on (its "
     "os-release's DEBIAN_CODENAME)"},
    {"DerivativeOfANumberedRelease", "VERSION_CODENAME=elsewhere\nID=other\nID_LIKE=debian\n",
     "13.1", "13 trixie stable", "trixie", "taken for Debian 13 (trixie)"},
    {"Kali",
     "PRETTY_NAME=\"Kali GNU/Linux Rolling\"\nVERSION_CODENAME=kali-rolling\nID=kali\n"
     "ID_LIKE=debian\n",
     "kali-rolling", "14 sid moving", "forky",
     "taken for Debian 14 (forky), which it is based on (a "
     "rolling release, as testing is)"},
    {"BasedOnAReleaseNotInTheTable", "VERSION_CODENAME=old\nID=other\nID_LIKE=debian\n", "9.13", "",
     "",
     "Debian old is not a release this project knows; it knows: bookworm (12), trixie (13), "
     "forky (14), sid (14)"},
};

class Systems : public ::testing::TestWithParam<SystemCase> {};

// One of the scripts, with `rest` of its command line, run on the system
// at `root`; its exit status kept.
std::string onSystem(const fs::path& root, const std::string& script, const std::string& rest,
                     int* status = nullptr)
{
    return harness::runCommand("OPENGL_TEST_SYSTEM_ROOT=" + harness::shellQuoted(root.string()) +
                                   " " + harness::shellQuoted(SOURCE_DIR "/scripts/" + script) +
                                   " " + rest,
                               status);
}

TEST_P(Systems, AreTakenForTheirDebianRelease)
{
    const auto& param = GetParam();
    const fs::path root =
        fs::temp_directory_path() / ("opengl-test-release-" + std::string(param.name));
    fs::create_directories(root / "etc/apt/sources.list.d");
    std::ofstream(root / "etc/os-release") << param.osRelease;
    std::ofstream(root / "etc/debian_version") << param.debianVersion << "\n";
    // The system's archive entries: its own name's beside those of the
    // Debian release under it, as a derivative has them.
    const std::string own = param.osRelease;
    const auto at = own.find("VERSION_CODENAME=") + 17;
    const std::string name = own.substr(at, own.find('\n', at) - at);
    const std::string base = *param.codename ? param.codename : "none";
    std::ofstream entries(root / "etc/apt/sources.list.d/system.list");
    if (name != base)
        entries << "deb http://archive.invalid/own " << name << " main\n";
    entries << "deb [signed-by=/k.gpg] http://archive.invalid/debian " << base << " main\n"
            << "deb http://archive.invalid/debian-security " << base << "-security main\n";
    entries.close();
    int status = -1;
    const std::string out = onSystem(root, "debian/release", "2>/dev/null", &status);
    const std::string err = onSystem(root, "debian/release", "2>&1 >/dev/null");
    const std::string codename = onSystem(root, "debian/release", "--codename 2>/dev/null");
    // FreeRDP's client is the one package named by release.
    const std::string packages = onSystem(root, "deps", "--list remote 2>&1");
    const std::string taken = onSystem(root, "debian/apt-entries", "2>/dev/null");
    int windowsHere = -1;
    onSystem(root, "windows/release", "--here 2>/dev/null", &windowsHere);
    fs::remove_all(root);
    if (*param.row) {
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ(out, std::string(param.row) + "\n");
        EXPECT_EQ(codename, std::string(param.codename) + "\n");
        const bool twelve = std::string(param.row).rfind("12 ", 0) == 0;
        const std::string freerdp = twelve ? "\nfreerdp2-x11\n" : "\nfreerdp3-x11\n";
        EXPECT_NE(packages.find(freerdp), std::string::npos)
            << "no " << freerdp.substr(1, 12) << " for Debian " << param.row << "; deps asks for:\n"
            << packages;
        // A root of the release is made from the Debian entries, never the
        // derivative's own.
        EXPECT_EQ(taken, "deb http://archive.invalid/debian " + base +
                             " /k.gpg\ndeb http://archive.invalid/debian-security " + base +
                             "-security -\n");
        EXPECT_EQ(windowsHere == 0, base == "trixie")
            << "windows/release --here exits " << windowsHere;
    } else {
        EXPECT_NE(status, 0) << out;
        EXPECT_EQ(taken, "") << "entries taken for a release the project does not know";
    }
    if (*param.told)
        EXPECT_NE(err.find(param.told), std::string::npos) << err;
    else
        EXPECT_EQ(err, "");
}

INSTANTIATE_TEST_SUITE_P(Debian, Systems, ::testing::ValuesIn(kSystems),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
