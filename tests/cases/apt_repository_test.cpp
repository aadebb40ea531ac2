// The signed apt repository a person installs the program from without
// building it: made by ./scripts/release/repository from this build's
// package and a throwaway key, served on loopback, and used in a fresh
// Debian root of this machine's release with the very lines a person types
// (packaging/apt/). apt must verify it, install the program with its
// dependencies from Debian, which then shows the sphere, and purge it
// leaving none of its files; and refuse a repository changed on the way.
#include "judge/oracle.h"
#include "judge/scene_checks.h"
#include "judge/scene_judge.h"
#include "process/case_clock.h"
#include "process/case_folder.h"
#include "process/debian_release.h"
#include "process/host.h"
#include "process/news.h"
#include "process/program_command.h"
#include "process/read_file.h"
#include "process/signed_repository.h"
#include "program/app_session.h"
#include "seats/file_server.h"
#include "seats/fresh_root.h"
#include "seats/virtual_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>

namespace fs = std::filesystem;
using harness::runCommand;
using harness::shellQuoted;

namespace {

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Every `from` in `text` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The commands of one of packaging/apt's files as a person types them, its
// comments left out: a line each, with the lines of a here-document kept
// with the command they feed; @URL@ is the repository's address.
std::vector<std::string> personsCommands(const std::string& file, const std::string& url)
{
    std::vector<std::string> commands;
    std::string ending; // the word that closes the here-document being read
    for (const std::string& line : harness::lines(replaced(
             harness::readFile(fs::path(SOURCE_DIR) / "packaging/apt" / file), "@URL@", url))) {
        if (!ending.empty()) {
            commands.back() += "\n" + line;
            if (line == ending)
                ending.clear();
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        commands.push_back(line);
        std::smatch match;
        if (std::regex_search(line, match, std::regex("<<-?'?([A-Za-z_]+)'?")))
            ending = match[1];
    }
    return commands;
}

// A file's fields ("Key: value" lines), as a Release or control file has them.
std::map<std::string, std::string> fields(const std::string& text)
{
    std::map<std::string, std::string> found;
    for (const std::string& line : harness::lines(text)) {
        const auto colon = line.find(": ");
        if (colon != std::string::npos && line[0] != ' ')
            found[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return found;
}

std::string sha256(const fs::path& file)
{
    return runCommand("sha256sum " + shellQuoted(file.string()) + " | cut -d' ' -f1 | tr -d '\\n'");
}

// One byte of `file` changed, at `at`.
void changeByte(const fs::path& file, std::size_t at)
{
    std::string bytes = harness::readFile(file);
    ASSERT_LT(at, bytes.size()) << file;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Where two folders' files differ, in words; empty where they hold the same
// files with the same bytes.
std::string difference(const fs::path& one, const fs::path& other)
{
    const auto listing = [](const fs::path& top) {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(top))
            if (entry.is_regular_file())
                files.insert(fs::relative(entry.path(), top).string());
        return files;
    };
    const std::set<std::string> ones = listing(one);
    const std::set<std::string> others = listing(other);
    std::string only;
    for (const auto& [these, those] : {std::pair{&ones, &others}, std::pair{&others, &ones}})
        for (const std::string& name : *these)
            if (!those->count(name))
                only += " " + name;
    if (!only.empty())
        return "files in one only:" + only;
    for (const std::string& name : ones) {
        const std::string a = harness::readFile(one / name);
        const std::string b = harness::readFile(other / name);
        if (a == b)
            continue;
        const auto at = static_cast<std::size_t>(
            std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first -
            a.begin());
        return name + " differs from byte " + std::to_string(at) + " (" + std::to_string(a.size()) +
               " and " + std::to_string(b.size()) + " bytes)";
    }
    return "";
}

// The repository made once for the test program: this build's package, a
// key of its own, and what ./scripts/release/repository makes of them.
class AptRepository : public ::testing::Test {
protected:
    // A failure is kept for each test to report, as in package_test.cpp.
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<harness::CaseFolder>();
        s_unavailable = harness::missing({{"apt-ftparchive", "apt-utils"},
                                          {"gpg", "gpg"},
                                          {"gpg-agent", "gpg-agent"},
                                          {"gpgv", "gpgv"}});
        if (!s_unavailable.empty())
            return;
        s_built = std::make_unique<harness::BuildsRepository>(SOURCE_DIR, CPACK_COMMAND, BUILD_DIR,
                                                              s_folder->path(),
                                                              s_folder->path() / "repository");
        s_failure = s_built->failure();
        s_package = s_built->package();
        s_repository = s_built->repository();
        if (!s_package.empty())
            s_fingerprint = s_built->key().fingerprint();
    }

    void SetUp() override
    {
        if (!s_unavailable.empty())
            GTEST_SKIP() << s_unavailable;
        ASSERT_TRUE(s_failure.empty()) << s_failure;
    }

    static void TearDownTestSuite()
    {
        s_built.reset();
        s_folder.reset();
    }

    // The script's output and exit status; `environment` adds variables.
    static std::string makeRepository(const fs::path& home, const std::string& key,
                                      const fs::path& out, const std::vector<fs::path>& packages,
                                      int* status, const std::string& from = SOURCE_DIR,
                                      const std::string& environment = "")
    {
        return harness::makeRepository(SOURCE_DIR, home, key, out, packages, status, from,
                                       environment);
    }

    // Who signed `files` (a signed file, or a signature and what it signs)
    // and when, as gpgv verifies it against `keyring`: "FINGERPRINT at
    // SECONDS"; else what gpgv said.
    static std::string signature(const fs::path& keyring, const std::vector<fs::path>& files)
    {
        std::string line = "gpgv --status-fd 1 --keyring " + shellQuoted(keyring.string());
        for (const fs::path& file : files)
            line += " " + shellQuoted(file.string());
        int status = -1;
        const std::string said = runCommand(line + " 2>&1", &status);
        std::smatch valid;
        if (status != 0 ||
            !std::regex_search(said, valid, std::regex("VALIDSIG (\\S+) \\S+ (\\d+)")))
            return said;
        return valid[1].str() + " at " + valid[2].str();
    }

    // A stand-in for the program's package, made in `folder` for a release
    // and architecture this machine may not build for: its control fields
    // and a changelog, as CPack's package has them.
    static fs::path standIn(const fs::path& folder, const std::string& distribution,
                            const std::string& version, const std::string& arch)
    {
        const fs::path tree = folder / ("tree-" + arch);
        const fs::path doc = tree / "usr/share/doc/opengl-test";
        fs::create_directories(tree / "DEBIAN");
        fs::create_directories(doc);
        std::ofstream(tree / "DEBIAN/control")
            << "Package: opengl-test\nVersion: " << version << "\nArchitecture: " << arch
            << "\nMaintainer: opengl-test developers <opengl-test@example.org>\n"
               "Description: a stand-in for the program's package\n";
        std::ofstream(doc / "changelog")
            << "opengl-test (" << version << ") " << distribution
            << "; urgency=medium\n\n  * A stand-in.\n\n -- opengl-test developers "
               "<opengl-test@example.org>  Tue, 15 Dec 2026 12:00:00 +0000\n";
        const fs::path deb = folder / ("opengl-test_" + version + "_" + arch + ".deb");
        runCommand("gzip -9n " + shellQuoted((doc / "changelog").string()) +
                   " && dpkg-deb --root-owner-group --build " + shellQuoted(tree.string()) + " " +
                   shellQuoted(deb.string()) + " >/dev/null 2>&1");
        return deb;
    }

    static std::string field(const char* name)
    {
        return trimmed(runCommand("dpkg-deb -f " + shellQuoted(s_package.string()) + " " + name));
    }

    // The time of the package's changelog entry, in seconds since 1970.
    static std::string changelogTime()
    {
        const std::string changelog = (s_folder->path() / "changelog").string();
        return trimmed(runCommand("dpkg-deb --fsys-tarfile " + shellQuoted(s_package.string()) +
                                  " | tar -xOf - ./usr/share/doc/opengl-test/changelog.gz | "
                                  "gzip -dc >" +
                                  shellQuoted(changelog) + " && dpkg-parsechangelog -l " +
                                  shellQuoted(changelog) + " -S Timestamp"));
    }

    static std::unique_ptr<harness::CaseFolder> s_folder;
    static std::unique_ptr<harness::BuildsRepository> s_built;
    static fs::path s_package;
    static fs::path s_repository;
    static std::string s_fingerprint;
    static std::string s_unavailable;
    static std::string s_failure;
};

std::unique_ptr<harness::CaseFolder> AptRepository::s_folder;
std::unique_ptr<harness::BuildsRepository> AptRepository::s_built;
fs::path AptRepository::s_package;
fs::path AptRepository::s_repository;
std::string AptRepository::s_fingerprint;
std::string AptRepository::s_unavailable;
std::string AptRepository::s_failure;

TEST_F(AptRepository, IsMadeAgainToTheSameBytes)
{
    // The same package from another folder, the script called from
    // another one, in another time zone and language: the same repository,
    // signatures too.
    const harness::CaseFolder again;
    const fs::path copy = again.path() / "elsewhere" / s_package.filename();
    fs::create_directories(copy.parent_path());
    fs::copy_file(s_package, copy);
    int status = -1;
    const std::string output =
        makeRepository(s_folder->path() / "gnupg", s_fingerprint, again.path() / "repository",
                       {copy}, &status, "/", "TZ=Pacific/Kiritimati LANG=C.UTF-8 LC_ALL=");
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(difference(s_repository, again.path() / "repository"), "");
}

TEST_F(AptRepository, HoldsThisReleasesSuiteSignedByItsKey)
{
    const std::string suite = harness::debianRelease(SOURCE_DIR, "--codename");
    const std::string arch = field("Architecture");
    const fs::path dists = s_repository / "dists" / suite;
    const auto release = fields(harness::readFile(dists / "Release"));
    EXPECT_EQ(release.count("Suite") ? release.at("Suite") : "", suite);
    EXPECT_EQ(release.count("Codename") ? release.at("Codename") : "", suite);
    EXPECT_EQ(release.count("Architectures") ? release.at("Architectures") : "", arch);
    EXPECT_EQ(release.count("Components") ? release.at("Components") : "", "main");
    // Dated as the package's changelog entry, in apt's format.
    const std::string time = changelogTime();
    EXPECT_EQ(
        release.count("Date") ? release.at("Date") : "",
        trimmed(runCommand("LC_ALL=C date -u -d @" + time + " '+%a, %d %b %Y %H:%M:%S UTC'")));

    // The package's own bytes are what the index names.
    const auto packages =
        fields(harness::readFile(dists / "main" / ("binary-" + arch) / "Packages"));
    const std::string pooled =
        "pool/" + suite + "/main/o/opengl-test/" + s_package.filename().string();
    EXPECT_EQ(packages.count("Filename") ? packages.at("Filename") : "", pooled);
    EXPECT_EQ(packages.count("SHA256") ? packages.at("SHA256") : "", sha256(s_package));
    EXPECT_EQ(sha256(s_repository / pooled), sha256(s_package));

    // Both signatures verify against the keyring shipped at the top, made
    // by the key at the changelog's time.
    const fs::path keyring = s_repository / "opengl-test-archive-keyring.gpg";
    EXPECT_EQ(signature(keyring, {dists / "InRelease"}), s_fingerprint + " at " + time);
    EXPECT_EQ(signature(keyring, {dists / "Release.gpg", dists / "Release"}),
              s_fingerprint + " at " + time);
}

TEST_F(AptRepository, PutsEachPackageInItsReleasesSuiteWithEveryArchitecture)
{
    // A package for each architecture of each release of the table, and
    // this machine's, as the project's releases ship them.
    const harness::CaseFolder folder;
    const std::string script = shellQuoted(SOURCE_DIR "/scripts/debian/release");
    std::string native = trimmed(runCommand("dpkg --print-architecture"));
    std::map<std::string, std::set<std::string>> expected; // architectures by release
    std::vector<fs::path> packages;
    for (const std::string& codename : harness::lines(runCommand(script + " --all"))) {
        const std::string version = std::string(NEWS_VERSION) + "~deb" +
                                    trimmed(runCommand(script + " --number " + codename));
        expected[codename] = {native};
        for (const std::string& arch :
             harness::lines(runCommand(script + " --architectures " + codename)))
            expected[codename].insert(arch);
        for (const std::string& arch : expected[codename])
            packages.push_back(standIn(folder.path() / codename, codename, version, arch));
    }
    ASSERT_GT(expected.size(), 1u);
    int status = -1;
    const fs::path out = folder.path() / "repository";
    const std::string output =
        makeRepository(s_folder->path() / "gnupg", s_fingerprint, out, packages, &status);
    ASSERT_EQ(status, 0) << output;

    std::set<std::string> suites;
    for (const auto& entry : fs::directory_iterator(out / "dists"))
        suites.insert(entry.path().filename().string());
    std::set<std::string> releases;
    for (const auto& [codename, arches] : expected)
        releases.insert(codename);
    EXPECT_EQ(suites, releases);
    for (const auto& [codename, arches] : expected) {
        SCOPED_TRACE(codename);
        const fs::path dists = out / "dists" / codename;
        const auto release = fields(harness::readFile(dists / "Release"));
        std::string all;
        for (const std::string& arch : arches)
            all += (all.empty() ? "" : " ") + arch;
        EXPECT_EQ(release.count("Architectures") ? release.at("Architectures") : "", all);
        EXPECT_EQ(release.count("Suite") ? release.at("Suite") : "", codename);
        // Each architecture's index names its own package alone.
        const std::string version = std::string(NEWS_VERSION) + "~deb" +
                                    trimmed(runCommand(script + " --number " + codename));
        for (const std::string& arch : arches) {
            const std::string index =
                harness::readFile(dists / "main" / ("binary-" + arch) / "Packages");
            const auto stanza = fields(index);
            EXPECT_EQ(index.find("Package: ", 1), std::string::npos) << index;
            EXPECT_EQ(stanza.count("Architecture") ? stanza.at("Architecture") : "", arch);
            EXPECT_EQ(stanza.count("Version") ? stanza.at("Version") : "", version);
            EXPECT_EQ(stanza.count("Filename") ? stanza.at("Filename") : "",
                      "pool/" + codename + "/main/o/opengl-test/opengl-test_" + version + "_" +
                          arch + ".deb");
        }
        EXPECT_NE(signature(out / "opengl-test-archive-keyring.gpg", {dists / "InRelease"})
                      .find(s_fingerprint + " at "),
                  std::string::npos);
    }
}

// What the script refuses, saying why, and leaving no repository.
struct Refusal {
    const char* name;
    // The package's changelog's release (the table's first where empty)
    // and version suffix ("~debN" of that release where empty).
    const char* distribution;
    const char* suffix;
    bool twice;         // the package given twice
    const char* key;    // another key than the suite's, where not empty
    bool outHoldsAFile; // OUT already holds a file
    const char* says;   // with {RELEASE} and {NUMBER} of the table's first
};

void PrintTo(const Refusal& refusal, std::ostream* out)
{
    *out << refusal.name;
}

const Refusal kRefusals[] = {
    {"ReleaseNotInTheTable", "unstable", "", false, "", false,
     "its changelog names unstable, not a release of cmake/releases.txt"},
    {"VersionOfAnotherRelease", "", "~deb1", false, "", false,
     "version " NEWS_VERSION "~deb1 is not for Debian {NUMBER} ({RELEASE}), as its changelog says"},
    {"PackageGivenTwice", "", "", true, "", false, "is given twice"},
    {"KeyNotInTheKeyring", "", "", false, "0123456789ABCDEF0123456789ABCDEF01234567", false,
     "no secret key 0123456789ABCDEF0123456789ABCDEF01234567 in gpg's keyring"},
    {"OutNotEmpty", "", "", false, "", true, "is not empty"},
};

class Refused : public AptRepository, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refused, SaysWhyAndMakesNoRepository)
{
    const Refusal& refusal = GetParam();
    const std::string script = shellQuoted(SOURCE_DIR "/scripts/debian/release");
    const std::string first = harness::lines(runCommand(script + " --all")).at(0);
    const std::string number = trimmed(runCommand(script + " --number " + first));
    const harness::CaseFolder folder;
    const std::string suffix = *refusal.suffix ? refusal.suffix : "~deb" + number;
    const fs::path package = standIn(
        folder.path(), *refusal.distribution ? refusal.distribution : first,
        std::string(NEWS_VERSION) + suffix, trimmed(runCommand("dpkg --print-architecture")));
    std::vector<fs::path> packages = {package};
    if (refusal.twice)
        packages.push_back(package);
    const fs::path out = folder.path() / "repository";
    if (refusal.outHoldsAFile) {
        fs::create_directories(out);
        std::ofstream(out / "README") << "published before\n";
    }
    int status = -1;
    const std::string output =
        makeRepository(s_folder->path() / "gnupg", *refusal.key ? refusal.key : s_fingerprint, out,
                       packages, &status);
    std::cout << output;
    EXPECT_EQ(status, 1) << output;
    const std::string says =
        replaced(replaced(refusal.says, "{RELEASE}", first), "{NUMBER}", number);
    EXPECT_NE(output.find(says), std::string::npos) << "not said: " << says << "\n" << output;
    std::set<std::string> left;
    if (fs::exists(out))
        for (const auto& entry : fs::directory_iterator(out))
            left.insert(entry.path().filename().string());
    EXPECT_EQ(left,
              refusal.outHoldsAFile ? std::set<std::string>{"README"} : std::set<std::string>{});
    for (const auto& entry : fs::directory_iterator(folder.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".repository-", 0), 0u)
            << "left half made: " << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Script, Refused, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                             return std::string(info.param.name);
                         });

// What the cases in a fresh root share: the repository served, a root of a
// release made ready as a person's new machine is, and the person's lines.
// The root is this machine's release's, with this build's package, unless
// the case says otherwise; of the package's architecture, under qemu's
// user mode where that is not the machine's.
class InAFreshRoot : public AptRepository {
protected:
    void SetUp() override
    {
        AptRepository::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!OPENGL_TEST_HARDENED)
            GTEST_SKIP() << "packages are made from the hardened release build, not this one";
        m_served = m_folder.path() / "served";
        fs::copy(s_repository, m_served, fs::copy_options::recursive);
        m_suite = harness::debianRelease(SOURCE_DIR, "--codename");
        m_arch = field("Architecture");
        m_package = s_package;
    }

    // The server and the root, once the case has changed what is served.
    void start()
    {
        startRoot();
        if (IsSkipped() || HasFatalFailure())
            return;
        startServer();
    }

    // The root of m_suite and m_arch, made ready as a person's machine.
    void startRoot()
    {
        const std::string native = trimmed(runCommand("dpkg --print-architecture"));
        m_root = std::make_unique<harness::FreshRoot>(SOURCE_DIR, m_suite,
                                                      m_arch == native ? "" : m_arch);
        if (!m_root->unavailable().empty())
            GTEST_SKIP() << m_root->unavailable();
        ASSERT_EQ(m_root->failure(), "");
        std::cout << "root of " << m_suite << " " << m_arch << " ready after " << m_clock.seconds()
                  << " s\n";
        // A person's machine: sudo, someone who answers yes, debconf asking
        // nothing. apt keeps what it downloads apart from the packages the
        // machine's roots share, so that no case meets another's package.
        int status = -1;
        const std::string output = m_root->run(
            "set -e\n"
            "echo 'APT::Get::Assume-Yes \"true\";' >/etc/apt/apt.conf.d/90a-person-says-yes\n"
            "echo 'debconf debconf/frontend select Noninteractive' | debconf-set-selections\n"
            "mkdir -p /tmp/archives/changes /tmp/archives/work\n"
            "mount -t overlay overlay -o lowerdir=/var/cache/apt/archives,"
            "upperdir=/tmp/archives/changes,workdir=/tmp/archives/work /var/cache/apt/archives\n"
            "apt-get update -q\n"
            "apt-get install -q --no-install-recommends sudo\n",
            &status);
        ASSERT_EQ(status, 0) << output;
    }

    // m_served on loopback, and the person's lines for its address.
    void startServer()
    {
        m_server = std::make_unique<harness::FileServer>(m_served.string());
        if (!m_server->unavailable().empty())
            GTEST_SKIP() << m_server->unavailable();
        m_install = personsCommands("install.sh", m_server->url());
    }

    // What m_served holds replaced by `repository`'s files, as a host
    // publishes another repository at the same address.
    void serve(const fs::path& repository)
    {
        fs::create_directories(m_served);
        for (const auto& entry : fs::directory_iterator(m_served))
            fs::remove_all(entry.path());
        for (const auto& entry : fs::directory_iterator(repository))
            fs::copy(entry.path(), m_served / entry.path().filename(), fs::copy_options::recursive);
    }

    // Runs the person's `commands` from `first` up to (not with) `end`, each
    // of which must succeed.
    void runCommands(const std::vector<std::string>& commands, std::size_t first, std::size_t end)
    {
        for (std::size_t i = first; i < end && i < commands.size(); ++i) {
            int status = -1;
            const std::string output = m_root->run(commands[i], &status);
            ASSERT_EQ(status, 0) << "the person's command failed: " << commands[i] << "\n"
                                 << output << "\nthe server's log:\n"
                                 << m_server->log();
        }
    }

    // The first of the person's install commands holding `text` after the
    // one that writes the repository's sources entry.
    std::size_t stepAfterSources(const std::string& text) const
    {
        std::size_t i = 0;
        while (i < m_install.size() &&
               m_install[i].find("opengl-test.sources") == std::string::npos)
            ++i;
        while (i < m_install.size() && m_install[i].find(text) == std::string::npos)
            ++i;
        return i;
    }

    // dpkg's status of the package, where it has it as more than a name
    // (a purged package may stay known as "not-installed" until apt's next
    // run); empty where it has not.
    std::string installedStatus() const
    {
        const std::string status =
            m_root->run("dpkg-query -W -f '${Status}' opengl-test 2>/dev/null");
        return status.find("not-installed") == std::string::npos ? status : "";
    }

    // That apt installed `version` from the loopback repository's suite:
    // the paths dpkg has of it, the program among them.
    std::vector<std::string> installedFromTheRepository(const std::string& version)
    {
        const std::string policy = m_root->run("apt-cache policy opengl-test");
        EXPECT_NE(policy.find("Installed: " + version), std::string::npos) << policy;
        EXPECT_NE(policy.find(m_server->url() + " " + m_suite + "/main " + m_arch + " Packages"),
                  std::string::npos)
            << policy;
        int status = -1;
        const std::vector<std::string> files =
            harness::lines(m_root->run("dpkg-query -L opengl-test", &status));
        EXPECT_EQ(status, 0);
        EXPECT_NE(std::find(files.begin(), files.end(), "/usr/bin/opengl-test"), files.end())
            << "dpkg's paths of the package:" << ::testing::PrintToString(files);
        return files;
    }

    // The bare GLX program the installed program is judged against, on
    // the same driver: this build's, beside the root of this machine's
    // release, whose libraries are the machine's.
    virtual std::vector<std::string> oracleCommand() const
    {
        return harness::programCommand(ORACLE_EXE);
    }

    // The installed program, started as a person starts it on a display of
    // the case's own, shows the oracle's sphere and ends cleanly when its
    // window is closed.
    void showsTheSphere(const std::string& what)
    {
        harness::DisplayOptions options;
        options.windowManager = true;
        harness::VirtualDisplay display(options);
        harness::AppSession app(m_root->command({"/usr/bin/opengl-test"}), display.display());
        ASSERT_TRUE(app.waitForFirstFrame()) << app.report();
        harness::Oracle oracle(oracleCommand());
        harness::expectScene(app, oracle, what);
        app.x().closeViaWindowManager(app.window());
        harness::expectCleanExit(app);
    }

    // The person's removal lines, after which none of the package's `files`
    // is left, nor the repository's entry and key.
    void purgeLeavesNothing(const std::vector<std::string>& files)
    {
        const std::vector<std::string> remove = personsCommands("remove.sh", m_server->url());
        runCommands(remove, 0, remove.size());
        if (HasFatalFailure())
            return;
        // Of the paths it installed, a folder may stay only where another
        // package has it; nothing else.
        std::string paths;
        for (const std::string& file : files)
            paths += file + "\n";
        const std::string left = m_root->run(
            "while IFS= read -r path; do\n"
            "  [ -e \"$path\" ] || [ -L \"$path\" ] || continue\n"
            "  [ -d \"$path\" ] && [ ! -L \"$path\" ] && dpkg-query -S \"$path\" >/dev/null 2>&1 "
            "&& continue\n"
            "  echo \"$path\"\n"
            "done <<'END'\n" +
            paths + "END\n");
        EXPECT_EQ(left, "") << "left by the purge, of its " << files.size() << " paths";
        EXPECT_EQ(installedStatus(), "") << "dpkg still knows the package";
        EXPECT_EQ(m_root->run("ls /etc/apt/sources.list.d/opengl-test.sources "
                              "/etc/apt/keyrings/opengl-test-archive-keyring.gpg 2>/dev/null"),
                  "");
        std::cout << "purged after " << m_clock.seconds() << " s\n";
    }

    struct Clock {
        long seconds() const
        {
            return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count());
        }
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    };

    harness::CaseClock m_caseClock;
    Clock m_clock;
    harness::CaseFolder m_folder;
    fs::path m_served;
    std::string m_suite;
    std::string m_arch;
    fs::path m_package; // what the repository served holds
    std::unique_ptr<harness::FileServer> m_server;
    std::unique_ptr<harness::FreshRoot> m_root;
    std::vector<std::string> m_install;
};

// The releases a person installs on: the stable ones and testing, as the
// download page names them.
std::vector<std::string> personsReleases()
{
    std::vector<std::string> releases;
    const std::string script = shellQuoted(SOURCE_DIR "/scripts/debian/release");
    for (const char* kind : {"--stable", "--testing"})
        for (const std::string& codename : harness::lines(runCommand(script + " " + kind)))
            if (!codename.empty())
                releases.push_back(codename);
    return releases;
}

// A root of each release, with that release's own package in its own
// suite: on this machine's release this build's; on another the build
// of the same folder (build/, build-ARCH/) that the release's own suite
// made in its root (./scripts/debian/root keeps it in
// build-debian-CODENAME/), packed there, as only there do its libraries
// say what it depends on. A release whose build is not there is skipped,
// saying so: CI runs this machine's release first, the others' later.
class InAFreshRootOf : public InAFreshRoot, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override
    {
        InAFreshRoot::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_suite = GetParam();
        m_number = trimmed(
            runCommand(shellQuoted(SOURCE_DIR "/scripts/debian/release") + " --number " + m_suite));
        m_host = m_suite == harness::debianRelease(SOURCE_DIR, "--codename");
    }

    // The release's root, then its package and its repository, served.
    void startRelease()
    {
        if (!m_host)
            requireBuild();
        if (IsSkipped() || HasFatalFailure())
            return;
        startRoot();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!m_host) {
            packRelease();
            if (IsSkipped() || HasFatalFailure())
                return;
            const fs::path repository = m_folder.path() / "repository";
            int status = -1;
            const std::string output = makeRepository(s_folder->path() / "gnupg", s_fingerprint,
                                                      repository, {m_package}, &status);
            ASSERT_EQ(status, 0) << output;
            serve(repository);
        }
        startServer();
    }

    // The release's build of this build's folder, in its root's folders.
    fs::path releaseBuild() const
    {
        return fs::path(SOURCE_DIR) / ("build-debian-" + m_suite) / fs::path(BUILD_DIR).filename();
    }

    void requireBuild()
    {
        const fs::path build = releaseBuild();
        // build/ is the release suite's, build-ARCH/ the architecture's.
        const std::string folder = build.filename().string();
        const std::string suite =
            folder == "build" ? "./scripts/test" : "./scripts/test --arch " + folder.substr(6);
        if (!fs::exists(build / "CPackConfig.cmake") || !fs::exists(build / "src/opengl-test"))
            GTEST_SKIP() << "Debian " << m_number << " (" << m_suite
                         << ")'s package is not built here: " << build.string()
                         << " holds no build of the program; that release's own suite makes it "
                            "(./scripts/debian/root "
                         << m_suite << " " << suite << "), and this case then runs";
    }

    // The release's package, made by cpack in its root from its build,
    // into a folder of the case's own there (the root sees none of the
    // machine's /tmp), as cases of the release may run together.
    void packRelease()
    {
        const std::string folder = fs::path(BUILD_DIR).filename().string();
        const std::string name = "Testing/apt-repository-" + m_folder.path().filename().string();
        const fs::path packed = releaseBuild() / name;
        fs::remove_all(packed);
        const Clock clock;
        int status = -1;
        const std::string output = runCommand(
            "cd " + shellQuoted(SOURCE_DIR) + " && ./scripts/debian/root " + m_suite + " sh -c " +
                shellQuoted("cpack --config " + folder + "/CPackConfig.cmake -B " + folder + "/" +
                            name) +
                " 2>&1",
            &status);
        std::error_code none;
        for (const auto& file : fs::directory_iterator(packed, none))
            if (file.path().extension() == ".deb") {
                m_package = m_folder.path() / file.path().filename();
                fs::copy_file(file.path(), m_package);
            }
        fs::remove_all(packed);
        ASSERT_EQ(status, 0) << "cpack in " << m_suite << "'s root made no package:\n" << output;
        ASSERT_FALSE(m_package.empty()) << "cpack in " << m_suite << "'s root made no package:\n"
                                        << output;
        const std::string version = packageField("Version");
        const std::string wanted = std::string(NEWS_VERSION) + "~deb" + m_number;
        if (version != wanted)
            GTEST_SKIP() << "Debian " << m_number << " (" << m_suite << ")'s build in "
                         << releaseBuild().string() << " makes " << version << ", not " << wanted
                         << " of NEWS.md: its own suite builds it again";
        m_arch = packageField("Architecture");
        std::cout << "cpack in " << m_suite << "'s root made " << m_package.filename().string()
                  << " in " << clock.seconds() << " s\n";
    }

    std::string packageField(const char* name) const
    {
        return trimmed(runCommand("dpkg-deb -f " + shellQuoted(m_package.string()) + " " + name));
    }

    // On another release, the release's own bare GLX program, run in the
    // root, where its build is in the clone's build folders' place, with
    // the libraries the package brought.
    std::vector<std::string> oracleCommand() const override
    {
        if (m_host)
            return InAFreshRoot::oracleCommand();
        return m_root->command({SOURCE_DIR "/" + fs::path(BUILD_DIR).filename().string() +
                                "/tests/oracle/opengl-test-bare-glx"});
    }

    // The person's install lines, timed, which install `version`.
    void install(const std::string& version)
    {
        const Clock clock;
        runCommands(m_install, 0, m_install.size());
        if (HasFatalFailure())
            return;
        std::cout << "Debian " << m_number << " (" << m_suite << ", " << m_arch
                  << "): the person's lines installed " << version << " in " << clock.seconds()
                  << " s, after " << m_clock.seconds() << " s\n";
    }

    std::string m_number;
    bool m_host = false;
};

TEST_P(InAFreshRootOf, AptInstallsItShowsTheSphereAndPurgeLeavesNothing)
{
    startRelease();
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::string version = packageField("Version");
    install(version);
    if (HasFatalFailure())
        return;
    // From the loopback repository, at the release's version.
    const std::vector<std::string> files = installedFromTheRepository(version);
    if (HasFailure())
        return;
    showsTheSphere("the program apt installed on Debian " + m_number);
    purgeLeavesNothing(files);
}

TEST_P(InAFreshRootOf, AptUpgradesThePreviousVersionToItShowsTheSphereAndPurgeLeavesNothing)
{
    // No version before this one was ever published as a package, so the
    // previous version's package is this one's numbered as NEWS.md's
    // previous version: apt tells an upgrade by the version alone, and
    // what it must do then (unpack each file over the old one's, keep the
    // person's entry and key, and leave nothing of the old version when
    // purged) is the same for any package of a lower version.
    const auto news = harness::readNews(SOURCE_DIR);
    ASSERT_GE(news.size(), 2u) << "NEWS.md names no version before " << NEWS_VERSION;
    startRelease();
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::string version = packageField("Version");
    ASSERT_EQ(version.rfind(news[0].version, 0), 0u)
        << version << " of NEWS.md's " << news[0].version;
    const std::string before = news[1].version + version.substr(news[0].version.size());
    const fs::path tree = m_folder.path() / "previous-tree";
    const fs::path previous =
        m_folder.path() / "previous" / ("opengl-test_" + before + "_" + m_arch + ".deb");
    fs::create_directories(previous.parent_path());
    int status = -1;
    std::string output = runCommand(
        "dpkg-deb -R " + shellQuoted(m_package.string()) + " " + shellQuoted(tree.string()) +
            " && sed -i " + shellQuoted("s/^Version: .*/Version: " + before + "/") + " " +
            shellQuoted((tree / "DEBIAN/control").string()) +
            " && dpkg-deb --build --root-owner-group " + shellQuoted(tree.string()) + " " +
            shellQuoted(previous.string()) + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << output;
    ASSERT_EQ(trimmed(runCommand("dpkg-deb -f " + shellQuoted(previous.string()) + " Version")),
              before);
    // The same script and key as this version's repository.
    const fs::path old = m_folder.path() / "previous-repository";
    output = makeRepository(s_folder->path() / "gnupg", s_fingerprint, old, {previous}, &status);
    ASSERT_EQ(status, 0) << output;
    const fs::path current = m_folder.path() / "current-repository";
    fs::copy(m_served, current, fs::copy_options::recursive);
    serve(old);

    install(before);
    if (HasFatalFailure())
        return;
    installedFromTheRepository(before);
    if (HasFailure())
        return;

    // This version's repository at the same address, and the person's
    // upgrade.
    serve(current);
    const Clock clock;
    for (const char* command : {"sudo apt-get update", "sudo apt-get upgrade"}) {
        output = m_root->run(command, &status);
        ASSERT_EQ(status, 0) << command << "\n"
                             << output << "\nthe server's log:\n"
                             << m_server->log();
    }
    std::cout << "Debian " << m_number << " (" << m_suite << ", " << m_arch << "): upgraded "
              << before << " to " << version << " in " << clock.seconds() << " s\n";
    const std::vector<std::string> files = installedFromTheRepository(version);
    if (HasFailure())
        return;
    showsTheSphere("the program apt upgraded to on Debian " + m_number);
    purgeLeavesNothing(files);
}

INSTANTIATE_TEST_SUITE_P(Releases, InAFreshRootOf, ::testing::ValuesIn(personsReleases()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

// A repository changed after it was signed, as a mirror or the network
// might change it, and the step of the person's lines apt must refuse at.
struct Tampering {
    const char* name;
    void (*change)(const fs::path& served, const std::string& suite);
    // The step, and what apt says there: its own line, and a cause, one of
    // those each signature verifier gives (Debian 12's gpgv, then sqv),
    // with {URL}, {SUITE}, {KEY} (the other key's fingerprint), {LONG}
    // (its last 16 digits), {PACKAGE} (the pool path as apt asks for it)
    // and {SHA256} (the package's) for what the case has.
    const char* step;
    const char* aptSays;
    std::vector<const char*> causes;
};

const fs::path kPool = "main/o/opengl-test";

void changeSignedText(const fs::path& file)
{
    changeByte(file, harness::readFile(file).find("Origin: ") + 8);
}

const Tampering kTamperings[] = {
    {"InReleaseTextChanged",
     [](const fs::path& served, const std::string& suite) {
         changeSignedText(served / "dists" / suite / "InRelease");
     },
     "apt-get update",
     "E: The repository '{URL} {SUITE} InRelease' is not signed.",
     {"The following signatures were invalid: BADSIG ", "Message has been manipulated"}},
    {"ReleaseChangedAndNoInRelease",
     [](const fs::path& served, const std::string& suite) {
         fs::remove(served / "dists" / suite / "InRelease");
         changeSignedText(served / "dists" / suite / "Release");
     },
     "apt-get update",
     "E: The repository '{URL} {SUITE} Release' is not signed.",
     {"The following signatures were invalid: BADSIG ", "Message has been manipulated"}},
    // Remade by the case with another key; the keyring served is ours.
    {"SignedByAnotherKey",
     nullptr,
     "apt-get update",
     "E: The repository '{URL} {SUITE} InRelease' is not signed.",
     {"NO_PUBKEY {LONG}", "Missing key {KEY}, which is needed to verify signature."}},
    {"PackageChanged",
     [](const fs::path& served, const std::string& suite) {
         for (const auto& entry : fs::directory_iterator(served / "pool" / suite / kPool))
             changeByte(entry.path(), static_cast<std::size_t>(entry.file_size() / 2));
     },
     "apt-get install opengl-test",
     "E: Failed to fetch {URL}/{PACKAGE}  Hash Sum mismatch",
     {"SHA256:{SHA256}"}},
};

void PrintTo(const Tampering& tampering, std::ostream* out)
{
    *out << tampering.name;
}

class Tampered : public InAFreshRoot, public ::testing::WithParamInterface<Tampering> {};

TEST_P(Tampered, AptRefusesItAndInstallsNothing)
{
    const Tampering& tampering = GetParam();
    std::map<std::string, std::string> told = {{"{SUITE}", m_suite}};
    if (tampering.change) {
        tampering.change(m_served, m_suite);
    } else {
        const fs::path home = m_folder.path() / "other-gnupg";
        const harness::ThrowawayKey key(home, "another key <another@example.org>");
        const std::string other = key.fingerprint();
        int status = -1;
        fs::remove_all(m_served);
        const std::string output = makeRepository(home, other, m_served, {s_package}, &status);
        ASSERT_FALSE(other.empty()) << "gpg made no key in " << home;
        ASSERT_EQ(status, 0) << output;
        fs::copy_file(s_repository / "opengl-test-archive-keyring.gpg",
                      m_served / "opengl-test-archive-keyring.gpg",
                      fs::copy_options::overwrite_existing);
        told["{KEY}"] = other;
        told["{LONG}"] = other.substr(other.size() - 16);
    }
    start();
    if (IsSkipped() || HasFatalFailure())
        return;
    told["{URL}"] = m_server->url();
    told["{PACKAGE}"] = replaced(
        "pool/" + m_suite + "/" + kPool.string() + "/" + s_package.filename().string(), "~", "%7e");
    told["{SHA256}"] = sha256(s_package);
    const auto filled = [&](std::string text) {
        for (const auto& [from, to] : told)
            text = replaced(text, from, to);
        return text;
    };

    const std::size_t step = stepAfterSources(tampering.step);
    ASSERT_LT(step, m_install.size()) << "no \"" << tampering.step << "\" in the person's lines";
    runCommands(m_install, 0, step);
    if (HasFatalFailure())
        return;
    int status = -1;
    const std::string output = m_root->run(m_install[step], &status);
    std::cout << "apt said, at \"" << m_install[step] << "\" (exit " << status << "):\n";
    for (const std::string& line : harness::lines(output))
        if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0 || line.rfind("Err:", 0) == 0)
            std::cout << "  " << line << "\n";
    EXPECT_NE(status, 0) << output;
    EXPECT_NE(output.find(filled(tampering.aptSays)), std::string::npos)
        << "not said: " << filled(tampering.aptSays) << "\n"
        << output;
    std::vector<std::string> causes;
    for (const char* cause : tampering.causes)
        causes.push_back(filled(cause));
    EXPECT_TRUE(std::any_of(
        causes.begin(), causes.end(),
        [&](const std::string& cause) { return output.find(cause) != std::string::npos; }))
        << "none of these said: " << ::testing::PrintToString(causes) << "\n"
        << output;
    // What the person types after it (the install) fails too, and dpkg has
    // no such package.
    for (std::size_t i = step + 1; i < m_install.size(); ++i) {
        const std::string after = m_root->run(m_install[i], &status);
        EXPECT_NE(status, 0) << m_install[i] << "\n" << after;
    }
    EXPECT_EQ(installedStatus(), "") << "installed from a changed repository";
}

INSTANTIATE_TEST_SUITE_P(Repositories, Tampered, ::testing::ValuesIn(kTamperings),
                         [](const ::testing::TestParamInfo<Tampering>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
