/*
 * Clones one commit into two folders, gives each builder a home of its own, and compares or
 * searches the files that come out. A test calls cloneAt for each place and puts what builder
 * returns in front of its build command; both work under m_dir, which SetUp sets, and m_commit
 * carries the first clone's commit to the next. Commands go through runOrFail, whose ASSERT leaves
 * only runOrFail itself, so its caller goes on after a failed command.
 */
#include "judge/two_builds.h"

#include "process/process.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace harness {

void expectSameBytes(const fs::path& first, const fs::path& second)
{
    ASSERT_TRUE(fs::exists(first)) << first;
    ASSERT_TRUE(fs::exists(second)) << second;
    const std::string a = readFile(first);
    const std::string b = readFile(second);
    if (a == b)
        return;
    // Stops at the first difference or at the end of the shorter file: "abc" against "abcd" gives
    // byte 3, counted from 0.
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    std::string explained = "(install diffoscope to see what differs)";
    if (!runCommand("command -v diffoscope").empty())
        explained = runCommand("diffoscope --no-progress --text - " + shellQuoted(first.string()) +
                               " " + shellQuoted(second.string()) + " 2>&1 | head -c 6000");
    ADD_FAILURE() << first.filename() << " differs between the two builds from byte " << at << " ("
                  << a.size() << " and " << b.size() << " bytes):\n"
                  << first << "\n"
                  << second << "\n"
                  << explained;
}

void runOrFail(const std::string& command)
{
    int status = -1;
    const std::string output = runCommand(command + " 2>&1", &status);
    // Long output is cut to its last 6000 bytes: of 10000, substr starts at 4000.
    ASSERT_EQ(status, 0) << command << "\n"
                         << output.substr(output.size() > 6000 ? output.size() - 6000 : 0);
}

void unpackShipped(const fs::path& artefact, const fs::path& into)
{
    fs::create_directories(into);
    const std::string from = shellQuoted(artefact.string());
    const std::string to = shellQuoted(into.string());
    if (artefact.extension() == ".deb")
        runOrFail("dpkg-deb -R " + from + " " + to);
    else
        runOrFail("7z x -y -bd -o" + to + " " + from);
    // -k keeps each .gz beside what it held. Compressed text would not match a plain byte search
    // such as expectNoneOf's.
    runOrFail("find " + to + " -type f -name '*.gz' -exec gzip -dkf {} +");
}

void expectNoneOf(const fs::path& folder, const std::vector<std::string>& paths)
{
    std::vector<std::string> needles;
    for (const std::string& path : paths) {
        // Each path gives two needles, plain then wide, so needle i belongs to paths[i / 2] and an
        // odd i is the wide one: needle 5 is the wide form of paths[2].
        needles.push_back(path);
        std::string wide;
        for (char c : path)
            wide += {c, '\0'};
        needles.push_back(wide);
    }
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.is_symlink())
            continue;
        ++files;
        const std::string bytes = readFile(entry.path());
        for (size_t i = 0; i < needles.size(); ++i)
            EXPECT_EQ(bytes.find(needles[i]), std::string::npos)
                << fs::relative(entry.path(), folder) << " holds " << (i % 2 ? "in UTF-16LE " : "")
                << paths[i / 2];
    }
    // With no file to read, the loop above would find nothing and the check would pass.
    EXPECT_GT(files, 0u) << "nothing unpacked in " << folder;
}

void TwoBuilds::SetUp()
{
    m_folder = std::make_unique<CaseFolder>(CaseFolder::Keep::OnFailure);
    m_dir = m_folder->path();
}

void TwoBuilds::TearDown()
{
    // The folder's destructor asks whether the test has failed, so it runs here, after the test's
    // body.
    m_folder.reset();
}

fs::path TwoBuilds::cloneAt(const std::string& source, const std::string& where)
{
    const fs::path clone = m_dir / where / "opengl-test";
    fs::create_directories(m_dir / where / "home");
    runOrFail("git clone --quiet --no-hardlinks " + shellQuoted(source) + " " +
              shellQuoted(clone.string()));
    // Both builds are of the commit the first clone found, even where the
    // source gains a commit while the first one builds.
    if (m_commit.empty()) {
        m_commit = runCommand("git -C " + shellQuoted(clone.string()) + " rev-parse HEAD");
        // rev-parse ends its output with a newline, which would otherwise stay in m_commit and in
        // each command built from it.
        while (!m_commit.empty() && std::isspace(static_cast<unsigned char>(m_commit.back())))
            m_commit.pop_back();
    }
    runOrFail("git -C " + shellQuoted(clone.string()) + " checkout --quiet --detach " + m_commit);
    return clone;
}

std::string TwoBuilds::builder(const std::string& where) const
{
    // Ends in a space, so that the build command can be appended as it is.
    return "env -u SOURCE_DATE_EPOCH -u OPENGL_TEST_CACHE -u XDG_CACHE_HOME HOME=" +
           shellQuoted((m_dir / where / "home").string()) + " ";
}

} // namespace harness
