// The project's tables as the scripts read them, through the one script
// that reads them (scripts/debian/release). Which Debian release the
// scripts take a system for: Debian's own by its codename, a derivative by
// the Debian release it is based on (with a warning that names it),
// anything else refused with the releases known; and that every choice
// made by release follows the release taken, not the system's own name:
// the packages asked for, the archive entries a root is made from, and
// where the Windows build is made. And what the tables answer, whatever
// the order of their rows.
#include "process/case_folder.h"
#include "process/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

using harness::lines;

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// One of the scripts, with `rest` of its command line, run on the system
// at `root` (this machine's where empty); its exit status kept.
std::string onSystem(const fs::path& root, const std::string& script, const std::string& rest,
                     int* status = nullptr)
{
    const std::string system =
        root.empty() ? "" : "OPENGL_TEST_SYSTEM_ROOT=" + harness::shellQuoted(root.string()) + " ";
    return harness::runCommand(
        system + harness::shellQuoted(SOURCE_DIR "/scripts/" + script) + " " + rest, status);
}

std::string asked(const std::string& query)
{
    return onSystem({}, "debian/release", query + " 2>/dev/null");
}

// The releases the cases are written against, by what they are rather
// than by name, as the project's own table has them: a release added to
// it changes no case. "{new}" stands for the newest stable release's
// codename, "{new#}" for its number; "{old}" the oldest stable one,
// "{testing}" and "{unstable}" likewise; "{known}" the refusal's list of
// every release.
const std::map<std::string, std::string>& roles()
{
    static const std::map<std::string, std::string> named = [] {
        std::map<std::string, std::string> roles;
        const auto stable = lines(asked("--stable"));
        std::string oldest;
        for (const auto& codename : stable)
            if (oldest.empty() || std::stoi(asked("--number " + codename)) <
                                      std::stoi(asked("--number " + oldest)))
                oldest = codename;
        roles["old"] = oldest;
        roles["new"] = firstLine(asked("--newest-stable"));
        roles["testing"] = firstLine(asked("--testing"));
        std::string known;
        for (const auto& codename : lines(asked("--all"))) {
            const std::string number = firstLine(asked("--number " + codename));
            known += (known.empty() ? "" : ", ") + codename + " (" + number + ")";
            if (firstLine(asked("--kind " + codename)) == "unstable")
                roles["unstable"] = codename;
        }
        for (const char* role : {"old", "new", "testing", "unstable"})
            roles[std::string(role) + "#"] = firstLine(asked("--number " + roles[role]));
        roles["known"] = known;
        return roles;
    }();
    return named;
}

std::string expanded(std::string text)
{
    for (const auto& [role, value] : roles())
        for (auto at = text.find("{" + role + "}"); at != std::string::npos;
             at = text.find("{" + role + "}", at + value.size()))
            text.replace(at, role.size() + 2, value);
    return text;
}

struct SystemCase {
    const char* name;
    const char* osRelease;
    const char* debianVersion;
    // The release taken, or empty where the system is refused.
    const char* taken;
    // What stderr must hold: the warning, or the refusal.
    const char* told;
};

const SystemCase kSystems[] = {
    {"DebianStable", "VERSION_CODENAME={new}\nID=debian\n", "{new#}.2", "{new}", ""},
    {"DebianUnstable", "VERSION_CODENAME={unstable}\nID=debian\n", "{testing}/sid", "{unstable}",
     ""},
    {"RaspberryPiOs", "VERSION_CODENAME={old}\nID=raspbian\nID_LIKE=debian\n", "{old#}.9", "{old}",
     ""},
    {"Ubuntu",
     "PRETTY_NAME=\"Ubuntu 24.04 LTS\"\nVERSION_CODENAME=noble\nID=ubuntu\nID_LIKE=debian\n",
     "{new}/sid", "{new}",
     "warning: Ubuntu 24.04 LTS (noble) is not a Debian release this project knows: taken for "
     "Debian {new#} ({new}), which it is based on (/etc/debian_version: {new}/sid)"},
    {"Lmde",
     "PRETTY_NAME=\"LMDE 6 (faye)\"\nVERSION_CODENAME=faye\nID=linuxmint\nID_LIKE=debian\n"
     "DEBIAN_CODENAME={old}\n",
     "{old#}.5", "{old}",
     "taken for Debian {old#} ({old}), which it is based on (its "
     "os-release's DEBIAN_CODENAME)"},
    {"DerivativeOfANumberedRelease", "VERSION_CODENAME=elsewhere\nID=other\nID_LIKE=debian\n",
     "{new#}.1", "{new}", "taken for Debian {new#} ({new})"},
    {"Kali",
     "PRETTY_NAME=\"Kali GNU/Linux Rolling\"\nVERSION_CODENAME=kali-rolling\nID=kali\n"
     "ID_LIKE=debian\n",
     "kali-rolling", "{testing}",
     "taken for Debian {testing#} ({testing}), which it is based on (a "
     "rolling release, as testing is)"},
    {"BasedOnAReleaseNotInTheTable", "VERSION_CODENAME=old\nID=other\nID_LIKE=debian\n", "9.13", "",
     "Debian old is not a release this project knows; it knows: {known}"},
};

class Systems : public ::testing::TestWithParam<SystemCase> {};

TEST_P(Systems, AreTakenForTheirDebianRelease)
{
    const auto& param = GetParam();
    const std::string base = *param.taken ? expanded(param.taken) : "none";
    harness::CaseFolder folder;
    const fs::path root = folder.path();
    fs::create_directories(root / "etc/apt/sources.list.d");
    const std::string own = expanded(param.osRelease);
    std::ofstream(root / "etc/os-release") << own;
    std::ofstream(root / "etc/debian_version") << expanded(param.debianVersion) << "\n";
    // The system's archive entries: its own name's beside those of the
    // Debian release under it, as a derivative has them.
    const auto at = own.find("VERSION_CODENAME=") + 17;
    const std::string name = own.substr(at, own.find('\n', at) - at);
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
    onSystem(root, "windows/builder", "--here 2>/dev/null", &windowsHere);
    const std::string told = expanded(param.told);
    if (*param.taken) {
        const std::string row = asked(base);
        ASSERT_FALSE(row.empty()) << "the table has no " << base;
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ(out, row);
        EXPECT_EQ(codename, base + "\n");
        const bool twelve = row.rfind("12 ", 0) == 0;
        const std::string freerdp = twelve ? "\nfreerdp2-x11\n" : "\nfreerdp3-x11\n";
        EXPECT_NE(packages.find(freerdp), std::string::npos)
            << "no " << freerdp.substr(1, 12) << " for Debian " << row << "; deps asks for:\n"
            << packages;
        // A root of the release is made from the Debian entries, never the
        // derivative's own.
        EXPECT_EQ(taken, "deb http://archive.invalid/debian " + base +
                             " /k.gpg\ndeb http://archive.invalid/debian-security " + base +
                             "-security -\n");
        EXPECT_EQ(windowsHere == 0, asked("--runs windows") == base + "\n")
            << "windows/builder --here exits " << windowsHere;
    } else {
        EXPECT_NE(status, 0) << out;
        EXPECT_EQ(taken, "") << "entries taken for a release the project does not know";
    }
    if (!told.empty())
        EXPECT_NE(err.find(told), std::string::npos) << err;
    else
        EXPECT_EQ(err, "");
}

INSTANTIATE_TEST_SUITE_P(Debian, Systems, ::testing::ValuesIn(kSystems),
                         [](const auto& info) { return std::string(info.param.name); });

// Tables of the project's shape, planted beside a copy of the reader: a
// testing release newer than another (as when one is added), and unstable,
// which shares testing's number. The same answers whatever the moving
// releases' place among the rows.
const char* const kReleaseRows[] = {
    "bookworm 12 bookworm stable\n", "trixie 13 trixie stable\n", "forky 14 sid moving\n",
    "sid 14 sid moving\n", "duke 15 sid moving\n"};
const char* const kArchitectures = "# architecture triplet qemu releases\n"
                                   "arm64 aarch64-linux-gnu aarch64 12 13 14 15\n"
                                   "i386 i686-linux-gnu (i386) 12 13\n"
                                   "loong64 loongarch64-linux-gnu loongarch64 14\n";
const char* const kPlan = "# codename suites | gates\n"
                          "bookworm  release arm64 i386  | piuparts upgrade\n"
                          "trixie    release windows     | piuparts\n"
                          "forky     release loong64     |\n"
                          "duke      release             | piuparts\n";

struct Query {
    const char* args;
    const char* out;
    int status;
};

const Query kQueries[] = {
    {"trixie", "13 trixie stable\n", 0},
    {"sid", "14 sid moving\n", 0},
    {"--number forky", "14\n", 0},
    {"--kind trixie", "stable\n", 0},
    {"--kind forky", "testing\n", 0},
    {"--kind sid", "unstable\n", 0},
    {"--kind duke", "testing\n", 0},
    {"--stable", "bookworm\ntrixie\n", 0},
    {"--newest-stable", "trixie\n", 0},
    {"--testing", "duke\n", 0},
    {"--newest", "duke\n", 0},
    {"--next bookworm", "trixie\n", 0},
    // Unstable is never the release a stable one's users upgrade to.
    {"--next trixie", "forky\n", 0},
    {"--next duke", "", 0},
    {"--next nothing", "", 1},
    {"--architectures bookworm", "arm64\ni386\n", 0},
    {"--architectures sid", "arm64\nloong64\n", 0},
    {"--all-architectures", "arm64\ni386\nloong64\n", 0},
    {"--architecture i386", "i686-linux-gnu (i386)\n", 0},
    {"--architecture mips", "", 2},
    {"--suites", "bookworm release arm64 i386\ntrixie release windows\nforky release loong64\n"
                 "duke release\n",
     0},
    {"--gates", "bookworm piuparts upgrade\ntrixie piuparts\nduke piuparts\n", 0},
    {"--runs windows", "trixie\n", 0},
    {"--runs arm64", "bookworm\n", 0},
    {"--bogus", "", 2},
    // This system is Kali: taken for the newest testing release.
    {"", "15 sid moving\n", 0},
    {"--codename", "duke\n", 0},
    {"--architectures", "arm64\n", 0},
};

// The releases' rows in an order, as indices into kReleaseRows.
class Tables : public ::testing::TestWithParam<std::vector<int>> {};

TEST_P(Tables, AnswerTheSameWhereverTheMovingReleasesStand)
{
    harness::CaseFolder folder;
    const fs::path top = folder.path();
    fs::create_directories(top / "scripts/debian");
    fs::create_directories(top / "cmake");
    fs::create_directories(top / ".ci");
    fs::create_directories(top / "etc");
    fs::copy_file(SOURCE_DIR "/scripts/debian/release", top / "scripts/debian/release");
    std::string releases = "# codename number debootstrap archive\n";
    for (const int row : GetParam())
        releases += kReleaseRows[row];
    folder.write("cmake/releases.txt", releases);
    folder.write("cmake/architectures.txt", kArchitectures);
    folder.write(".ci/plan.txt", kPlan);
    folder.write("etc/os-release",
                 "PRETTY_NAME=\"Kali GNU/Linux Rolling\"\nVERSION_CODENAME=kali-rolling\n");
    folder.write("etc/debian_version", "kali-rolling\n");
    for (const Query& query : kQueries) {
        int status = -1;
        const std::string out = harness::runCommand(
            "OPENGL_TEST_SYSTEM_ROOT=" + harness::shellQuoted(top.string()) + " sh " +
                harness::shellQuoted((top / "scripts/debian/release").string()) + " " +
                query.args + " 2>/dev/null",
            &status);
        EXPECT_EQ(out, query.out) << "release " << query.args << " of:\n" << releases;
        EXPECT_EQ(status, query.status) << "release " << query.args << " of:\n" << releases;
    }
}

INSTANTIATE_TEST_SUITE_P(RowOrders, Tables,
                         ::testing::Values(std::vector<int>{0, 1, 2, 3, 4},
                                           std::vector<int>{3, 4, 0, 2, 1}),
                         [](const auto& info) {
                             return info.index == 0 ? std::string("NewestLast")
                                                    : std::string("MovingFirst");
                         });

} // namespace
