// The README and the guides in docs/ against the project as it is: every
// script a command in them runs, with its first argument and its options,
// as the script's own usage lines give them; every preset, as CMake lists
// them; every CTest label and test-name pattern, as CTest lists them; and
// every link between the files, and to images, resolving to a file and a
// heading that exist. A guide that drifts from the project fails here
// rather than on a reader's machine.
#include "judge/two_builds.h"
#include "process/process.h"
#include "process/news.h"
#include "process/read_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using harness::lines;
using harness::readFile;

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

std::string trimmed(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return "";
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// What a script accepts as its first argument and as options, read from
// its usage lines: "#   ./scripts/NAME ARGS   description" in its opening
// comment, and "usage: $0 ARGS" in what it prints. ARGS are literal words,
// alternatives in brackets ([a|b]), or placeholders: a word in capitals, or
// one lower-case word in brackets ([starts]), which stand for any value but
// an option; ARCH stands for the architectures of cmake/architectures.txt
// alone. A script whose usage has a COMMAND runs the words after it.
struct Usage {
    std::set<std::string> first; // literal first arguments
    bool anyFirst = false;       // a placeholder comes first
    bool runsCommand = false;
    std::set<std::string> options; // every literal word of every usage
    // The values an option takes, where the usage lists them (--arch ARCH).
    std::map<std::string, std::set<std::string>> values;
};

// The architectures' names, as alternatives: "arm64|armhf|riscv64".
const std::string& architectures()
{
    static const std::string names = [] {
        std::string joined;
        const std::string script =
            harness::shellQuoted(SOURCE_DIR) + "/scripts/debian/architecture --all";
        for (const std::string& name : lines(harness::runCommand(script)))
            if (!name.empty())
                joined += (joined.empty() ? "" : "|") + name;
        return joined;
    }();
    return names;
}

// The usage of `script`, called as "./scripts/" + `name`.
Usage readUsage(const fs::path& script, const std::string& called)
{
    Usage usage;
    const std::string name = "./scripts/" + called;
    const auto take = [&](std::string args) {
        std::vector<std::string> tokens = words(args);
        for (size_t i = 0; i < tokens.size(); ++i) {
            std::string token = tokens[i];
            const bool bracketed = token.front() == '[';
            token.erase(std::remove_if(token.begin(), token.end(),
                                       [](char c) { return c == '[' || c == ']'; }),
                        token.end());
            token = std::regex_replace(token, std::regex("(^|\\|)ARCH(\\||$)"),
                                       "$1" + architectures() + "$2");
            if (token.size() > 3 && token.compare(token.size() - 3, 3, "...") == 0)
                token.resize(token.size() - 3);
            const bool capitals =
                !token.empty() && std::all_of(token.begin(), token.end(), [](char c) {
                    return (c >= 'A' && c <= 'Z') || c == '_';
                });
            const bool placeholder =
                capitals || (bracketed && token.find('|') == std::string::npos && token[0] != '-');
            usage.anyFirst = usage.anyFirst || (i == 0 && placeholder);
            usage.runsCommand = usage.runsCommand || token == "COMMAND";
            if (placeholder)
                continue;
            const std::string option = i > 0 && tokens[i - 1].front() == '-' ? tokens[i - 1] : "";
            std::istringstream alternatives(token);
            for (std::string word; std::getline(alternatives, word, '|');) {
                if (word.empty())
                    continue;
                usage.options.insert(word);
                if (i == 0)
                    usage.first.insert(word);
                if (!option.empty() && word.front() != '-')
                    usage.values[option].insert(word);
            }
        }
    };
    for (const std::string& line : lines(readFile(script))) {
        const auto named = line.find(name);
        if (line.rfind("#", 0) == 0 && named != std::string::npos) {
            // The arguments end where the description begins, two spaces on.
            std::string rest = line.substr(named + name.size());
            const auto gap = rest.find("  ");
            take(rest.substr(0, gap));
        }
        const auto printed = line.find("usage: $0");
        if (printed != std::string::npos) {
            std::string rest = line.substr(printed + 9);
            take(rest.substr(0, rest.find('"')));
        }
    }
    return usage;
}

// What the project offers, as its own tools list it.
struct Project {
    std::map<std::string, Usage> scripts;
    std::map<std::string, std::set<std::string>> presets; // by kind: configure, build, test
    std::vector<std::string> labels;
    std::vector<std::string> tests;
};

std::string run(const std::string& command)
{
    int status = -1;
    const std::string output = harness::runCommand(command + " 2>&1", &status);
    if (status != 0)
        throw std::runtime_error(command + " failed: " + output);
    return output;
}

Project readProject()
{
    Project project;
    // By their path under scripts/ ("test", "debian/root"); the sourced
    // helpers (*.sh) are no commands.
    const fs::path scripts = fs::path(SOURCE_DIR) / "scripts";
    for (const auto& entry : fs::recursive_directory_iterator(scripts))
        if (entry.is_regular_file() && entry.path().extension() != ".sh") {
            const std::string called = fs::relative(entry.path(), scripts).string();
            project.scripts[called] = readUsage(entry.path(), called);
        }

    const std::string cd = "cd " + harness::shellQuoted(SOURCE_DIR) + " && ";
    std::string kind;
    const std::regex section("Available (\\w+) presets:");
    const std::regex preset("^\\s+\"([^\"]+)\"");
    for (const std::string& line :
         lines(run(cd + harness::shellQuoted(CMAKE_COMMAND) + " --list-presets=all"))) {
        std::smatch match;
        if (std::regex_search(line, match, section))
            kind = match[1];
        else if (std::regex_search(line, match, preset))
            project.presets[kind].insert(match[1]);
    }

    const std::string ctest =
        harness::shellQuoted(CTEST_COMMAND) + " --test-dir " + harness::shellQuoted(BUILD_DIR);
    bool listing = false;
    for (const std::string& line : lines(run(ctest + " --print-labels"))) {
        if (listing && !trimmed(line).empty())
            project.labels.push_back(trimmed(line));
        listing = listing || line.find("All Labels:") != std::string::npos;
    }
    const std::regex test("Test +#[0-9]+: (\\S+)");
    for (const std::string& line : lines(run(ctest + " -N"))) {
        std::smatch match;
        if (std::regex_search(line, match, test))
            project.tests.push_back(match[1]);
    }
    return project;
}

const Project& project()
{
    static const Project read = readProject();
    return read;
}

// The commands a markdown file gives: each line of its sh code blocks, and
// each inline code span that starts with a script, cmake or ctest.
std::vector<std::string> commands(const std::string& markdown)
{
    std::vector<std::string> out;
    bool inBlock = false, shell = false;
    const std::regex span("`([^`]+)`");
    const std::regex command("^(\\./)?scripts/|^cmake |^ctest ");
    for (const std::string& line : lines(markdown)) {
        const std::string text = trimmed(line);
        if (text.rfind("```", 0) == 0) {
            shell = !inBlock && (text == "```sh" || text == "```shell");
            inBlock = !inBlock;
            continue;
        }
        if (inBlock) {
            if (shell)
                out.push_back(trimmed(text.substr(0, text.find(" #"))));
            continue;
        }
        for (std::sregex_iterator it(line.begin(), line.end(), span), end; it != end; ++it) {
            const std::string code = (*it)[1];
            if (std::regex_search(code, command))
                out.push_back(code);
        }
    }
    return out;
}

// Splits a command line into words, with the shell's separators as words of
// their own (";") and quotes dropped, so that a command inside `sh -c '...'`
// is read too; a "|" in quotes stays, as in a label pattern.
std::vector<std::string> shellWords(std::string line)
{
    for (size_t at; (at = line.find("&&")) != std::string::npos;)
        line.replace(at, 2, " ; ");
    std::string spaced;
    bool quoted = false;
    for (char c : line) {
        if (c == '\'' || c == '"')
            quoted = !quoted;
        else if (c == ';' || c == '(' || c == ')' || (c == '|' && !quoted))
            spaced += " ; ";
        else
            spaced += c;
    }
    return words(spaced);
}

bool matchesAny(const std::string& pattern, const std::vector<std::string>& names)
{
    const std::regex expression(pattern);
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return std::regex_search(name, expression);
    });
}

// What in one command names nothing the project has; empty when all holds.
// `checked` counts what was checked, by kind, so that a guide whose
// commands were not recognised at all does not pass for a correct one.
std::vector<std::string> problems(const std::string& line, const Project& project,
                                  std::map<std::string, int>* checked = nullptr)
{
    std::vector<std::string> found;
    const auto count = [&](const char* kind) {
        if (checked)
            ++(*checked)[kind];
    };
    const std::vector<std::string> all = shellWords(line);
    const auto argument = [&](size_t i) { return i < all.size() ? all[i] : std::string(";"); };
    std::string tool; // the command the current segment runs
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string& word = all[i];
        if (word == ";") {
            tool.clear();
            continue;
        }
        const bool placeholder = word.front() == '<';
        static const std::regex scriptPath("^(\\./)?scripts/([A-Za-z0-9_-]+(/[A-Za-z0-9_-]+)*)$");
        std::smatch match;
        if (std::regex_search(word, match, scriptPath)) {
            tool = "script";
            count("script");
            const auto script = project.scripts.find(match[2]);
            if (script == project.scripts.end()) {
                found.push_back(word + ": no such script");
                continue;
            }
            const Usage& usage = script->second;
            const std::string first = argument(i + 1);
            if (first == ";" || std::regex_search(first, scriptPath) || first.front() == '<')
                continue;
            const bool literal = usage.first.count(first) > 0;
            if (!literal && (!usage.anyFirst || first.front() == '-')) {
                found.push_back(word + " " + first + ": not in the script's usage");
                continue;
            }
            // What follows a command placeholder is read as a command of its own.
            if (usage.runsCommand) {
                tool.clear();
                continue;
            }
            size_t next = i + 1;
            if (argument(next).front() != '-')
                ++next;
            for (; argument(next).front() == '-'; ++next) {
                if (next > i + 1 && usage.options.count(argument(next)) == 0)
                    found.push_back(word + " " + argument(next) + ": not in the script's usage");
                const auto values = usage.values.find(argument(next));
                if (values != usage.values.end() && values->second.count(argument(next + 1)) == 0)
                    found.push_back(word + " " + argument(next) + " " + argument(next + 1) +
                                    ": not a value the script's usage gives");
            }
            continue;
        }
        if (tool.empty() && (word == "cmake" || word == "ctest")) {
            tool = word;
            continue;
        }
        if (word == "--build" && tool == "cmake")
            tool = "cmake --build";
        if (tool != "cmake" && tool != "cmake --build" && tool != "ctest")
            continue;
        std::string value;
        const bool presetOption = word == "--preset" || word.rfind("--preset=", 0) == 0;
        if (presetOption) {
            value = word == "--preset" ? argument(i + 1) : word.substr(9);
            if (value == ";") // the option named in prose, without a value
                continue;
            const char* kind = tool == "ctest" ? "test" : tool == "cmake" ? "configure" : "build";
            count("preset");
            const auto& names =
                project.presets.count(kind) ? project.presets.at(kind) : std::set<std::string>();
            if (names.count(value) == 0)
                found.push_back(tool + " --preset " + value + ": no such " + kind + " preset");
            continue;
        }
        if (placeholder || tool != "ctest")
            continue;
        const struct {
            std::set<std::string> options;
            const std::vector<std::string>& names;
            const char* kind;
        } patterns[] = {
            {{"-L", "-LE", "--label-regex", "--label-exclude"}, project.labels, "label"},
            {{"-R", "-E", "--tests-regex", "--exclude-regex"}, project.tests, "test"}};
        for (const auto& pattern : patterns) {
            value = argument(i + 1);
            if (pattern.options.count(word) == 0 || value == ";" || value.front() == '<')
                continue;
            count(pattern.kind);
            if (!matchesAny(value, pattern.names))
                found.push_back("ctest " + word + " " + value + ": matches no " + pattern.kind);
        }
    }
    return found;
}

// GitHub's anchor for a heading: lower case, spaces to hyphens, other
// punctuation dropped.
std::string anchor(const std::string& heading)
{
    std::string out;
    for (char c : heading) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (c == ' ')
            out += '-';
    }
    return out;
}

// The markdown outside code, where links are links.
std::string prose(const std::string& markdown)
{
    std::string out;
    bool inBlock = false;
    for (const std::string& line : lines(markdown)) {
        if (trimmed(line).rfind("```", 0) == 0) {
            inBlock = !inBlock;
            continue;
        }
        if (!inBlock)
            out += std::regex_replace(line, std::regex("`[^`]*`"), "") + "\n";
    }
    return out;
}

std::set<std::string> anchors(const std::string& markdown)
{
    std::set<std::string> out;
    bool inBlock = false;
    for (const std::string& line : lines(markdown)) {
        if (trimmed(line).rfind("```", 0) == 0)
            inBlock = !inBlock;
        else if (!inBlock && line.rfind("#", 0) == 0)
            out.insert(anchor(trimmed(line.substr(line.find_first_not_of('#')))));
    }
    return out;
}

// Links of a markdown file (at `path`) that lead nowhere; `targets`
// collects the files its links reach.
std::vector<std::string> brokenLinks(const fs::path& path, const std::string& markdown,
                                     std::set<fs::path>* targets = nullptr)
{
    std::vector<std::string> found;
    const std::string text = prose(markdown);
    const std::regex link("\\]\\(([^)\\s]+)[^)]*\\)");
    for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
        const std::string target = (*it)[1];
        if (std::regex_search(target, std::regex("^[a-z]+:")))
            continue;
        const auto hash = target.find('#');
        const std::string file = target.substr(0, hash);
        const fs::path resolved =
            file.empty() ? path : (path.parent_path() / file).lexically_normal();
        if (!fs::exists(resolved)) {
            found.push_back(target + ": no such file");
            continue;
        }
        if (targets)
            targets->insert(fs::canonical(resolved));
        if (hash != std::string::npos &&
            anchors(readFile(resolved)).count(target.substr(hash + 1)) == 0)
            found.push_back(target + ": no such heading");
    }
    return found;
}

std::vector<fs::path> markdownFiles()
{
    std::vector<fs::path> files = {fs::path(SOURCE_DIR) / "README.md"};
    for (const auto& entry : fs::directory_iterator(fs::path(SOURCE_DIR) / "docs"))
        if (entry.path().extension() == ".md")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string joined(const std::vector<std::string>& items)
{
    std::string out;
    for (const auto& item : items)
        out += "\n  " + item;
    return out;
}

TEST(Docs, CommandsNameOnlyScriptsOptionsPresetsAndLabelsThatExist)
{
    std::map<std::string, int> checked;
    for (const fs::path& file : markdownFiles()) {
        std::vector<std::string> found;
        for (const std::string& command : commands(readFile(file)))
            for (const std::string& problem : problems(command, project(), &checked))
                found.push_back(problem + "    (in: " + command + ")");
        EXPECT_TRUE(found.empty()) << file.filename() << ":" << joined(found);
    }
    // Commands that the reading did not recognise would pass unchecked.
    for (const char* kind : {"script", "preset", "label", "test"})
        EXPECT_GT(checked[kind], 0) << "no " << kind << " named in any guide's commands";
}

TEST(Docs, LinksResolveAndEveryGuideIsReachedFromTheReadme)
{
    std::set<fs::path> fromReadme;
    for (const fs::path& file : markdownFiles()) {
        std::set<fs::path> targets;
        EXPECT_TRUE(brokenLinks(file, readFile(file), &targets).empty())
            << file.filename() << ":" << joined(brokenLinks(file, readFile(file)));
        if (file.filename() == "README.md")
            fromReadme = targets;
    }
    for (const fs::path& file : markdownFiles()) {
        if (file.filename() != "README.md") {
            EXPECT_EQ(fromReadme.count(fs::canonical(file)), 1u)
                << file.filename() << " is not linked from the README";
        }
    }
}

// The source package ships the guides, and its lintian flags a line over
// 512 characters in any file that debian/source/lintian-overrides does not
// name: a table row grown past it fails the source package's build, which
// only CI's longest suite makes.
TEST(Docs, NoLineLongerThanTheSourcePackageAllows)
{
    const std::string overrides =
        readFile(fs::path(SOURCE_DIR) / "debian/source/lintian-overrides");
    for (const fs::path& file : markdownFiles()) {
        const std::string name = fs::relative(file, SOURCE_DIR).string();
        if (overrides.find("very-long-line-length-in-source-file * [" + name + ":*]") !=
            std::string::npos)
            continue;
        std::vector<std::string> found;
        int number = 0;
        for (const std::string& line : lines(readFile(file)))
            if (++number, line.size() > 512)
                found.push_back("line " + std::to_string(number) + ": " +
                                std::to_string(line.size()) + " characters: " + line.substr(0, 80));
        EXPECT_TRUE(found.empty()) << name << ":" << joined(found);
    }
}

// The lines of a guide that tell of one run rather than of how things
// are: a date (2026-12-18, "December 2026", "18 December 2026") or a
// commit ("commit 1a9eb0f", or a hash in backquotes alone). Each as
// "NAME:LINE: the line", readable without the guide open.
std::vector<std::string> datedRuns(const std::string& name, const std::string& markdown)
{
    static const std::string months =
        "(January|February|March|April|May|June|July|August|September|October|November|"
        "December)";
    static const std::regex dated("\\b20[0-9]{2}-[0-9]{2}-[0-9]{2}\\b"
                                  "|\\b" +
                                      months + " ([0-9]{1,2}, )?20[0-9]{2}\\b" + "|\\b[0-9]{1,2} " +
                                      months + " 20[0-9]{2}\\b" +
                                      "|\\bcommits? `?[0-9a-f]{7,40}\\b" +
                                      "|`(?=[0-9a-f]*[0-9])(?=[0-9a-f]*[a-f])[0-9a-f]{7,40}`",
                                  std::regex::icase);
    std::vector<std::string> found;
    int number = 0;
    for (const std::string& line : lines(markdown))
        if (++number, std::regex_search(line, dated))
            found.push_back(name + ":" + std::to_string(number) + ": " + line);
    return found;
}

// A guide says how things are, for a reader who is about to do something:
// a figure it needs is printed by the command that measures it, which the
// guide names, not pasted from one dated run that no longer holds.
TEST(Docs, NoGuideCarriesADatedRun)
{
    for (const fs::path& file : markdownFiles()) {
        if (file.parent_path().filename() != "docs")
            continue;
        const std::string name = fs::relative(file, SOURCE_DIR).string();
        const std::vector<std::string> found = datedRuns(name, readFile(file));
        EXPECT_TRUE(found.empty()) << "a dated run, or a commit, in a guide (say how things are "
                                      "now, or name the command that measures it):"
                                   << joined(found);
    }
}

// The files a person is told to take (opengl-test_1.1.0~deb12_amd64.deb,
// opengl-test-1.1.0-win64.exe) are named for the version NEWS.md gives.
TEST(Docs, FileNamesCarryTheNewsVersion)
{
    const auto news = harness::readNews(SOURCE_DIR);
    ASSERT_FALSE(news.empty()) << "NEWS.md names no version";
    const std::regex named(
        R"(opengl-test[_-]([0-9]+\.[0-9]+\.[0-9]+)|([0-9]+\.[0-9]+\.[0-9]+)~deb)");
    for (const fs::path& file : markdownFiles()) {
        const std::string name = fs::relative(file, SOURCE_DIR).string();
        if (name == "NEWS.md")
            continue;
        std::istringstream text(readFile(file));
        std::string line;
        for (int number = 1; std::getline(text, line); ++number)
            for (std::sregex_iterator at(line.begin(), line.end(), named), end; at != end; ++at) {
                const std::string version = (*at)[1].matched ? (*at)[1] : (*at)[2];
                EXPECT_EQ(version, news[0].version) << name << ":" << number << ": " << line;
            }
    }
}

// The README's install and removal blocks are the lines the repository
// test runs (packaging/apt/), with the project's address for @URL@.
TEST(Docs, ReadmeQuotesTheAptLinesAsTheTestRunsThem)
{
    const std::string readme = readFile(fs::path(SOURCE_DIR) / "README.md");
    const auto from = readme.find("## Installing it");
    ASSERT_NE(from, std::string::npos) << "the README has no \"## Installing it\"";
    std::vector<std::string> blocks;
    for (auto at = readme.find("```sh\n", from);
         at != std::string::npos && at < readme.find("\n## ", from + 1);
         at = readme.find("```sh\n", at + 1)) {
        const auto begin = at + 6;
        blocks.push_back(readme.substr(begin, readme.find("```", begin) - begin));
    }
    ASSERT_GE(blocks.size(), 2u) << "the README's install section has no install and removal block";
    const std::regex address("URIs: (\\S+)");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(blocks[0], found, address))
        << "no URIs: line in the README's install block:\n"
        << blocks[0];
    const std::string url = found[1];
    int index = 0;
    for (const char* script : {"packaging/apt/install.sh", "packaging/apt/remove.sh"}) {
        std::istringstream lines(readFile(fs::path(SOURCE_DIR) / script));
        std::string expected;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("#", 0) == 0)
                continue;
            for (auto at = line.find("@URL@"); at != std::string::npos; at = line.find("@URL@"))
                line.replace(at, 5, url);
            expected += line + "\n";
        }
        EXPECT_EQ(blocks[index++], expected) << "the README's block against " << script;
    }
}

TEST(DocsCheck, FindsDatedRunsWithTheirFileAndLine)
{
    const std::string guide = "# A guide\n"
                              "\n"
                              "Run `./scripts/test`; it takes about 40 minutes.\n"
                              "Measured on 2026-12-20 at commit `c8ce238`: 3,802 s.\n"
                              "A run of 18 December 2026.\n"
                              "Seen in December 2026 on forky.\n"
                              "as of `02c541d` it passed\n"
                              "The grey `aaaaaa` buffer, `0xfffa`, 600 x 600, Debian 12.11.\n";
    EXPECT_EQ(datedRuns("docs/x.md", guide),
              (std::vector<std::string>{
                  "docs/x.md:4: Measured on 2026-12-20 at commit `c8ce238`: 3,802 s.",
                  "docs/x.md:5: A run of 18 December 2026.",
                  "docs/x.md:6: Seen in December 2026 on forky.",
                  "docs/x.md:7: as of `02c541d` it passed"}));
}

// The checks themselves, against the project's real scripts, presets and
// labels: what does not exist is found, what does is not.
TEST(DocsCheck, FindsWhatDoesNotExistAndPassesWhatDoes)
{
    const Project& real = project();
    for (const char* wrong :
         {"./scripts/tests", "./scripts/test --sanitise", "./scripts/build debug",
          "./scripts/run --windows", "scripts/deps windows --all", "cmake --preset debug",
          "./scripts/build mips", "./scripts/deps ARCH", "./scripts/test --arch mips",
          "cmake --build --preset nothing", "ctest --preset release -L nolabel",
          "ctest --preset release -R NoSuchTest",
          "./scripts/debian/root trixie ./scripts/bench --sanitize", "./scripts/test --arm64",
          "./scripts/windows/builder sh -c 'cd build-windows && ./scripts/test --x'"})
        EXPECT_FALSE(problems(wrong, real).empty()) << wrong;
    for (const char* right :
         {"./scripts/test --sanitize", "./scripts/build arm64", "./scripts/bench --windows 12 2000",
          "./scripts/build riscv64", "./scripts/test --arch armhf", "./scripts/deps armhf",
          "./scripts/debian/root trixie ./scripts/test --remote",
          "./scripts/windows/builder sh -c 'cd build-windows && cpack'",
          "cmake --preset release && cmake --build --preset release",
          "ctest --preset release -L docs", "ctest --preset release -L 'canvas|e2e'",
          "./scripts/debian/apt-entries sources deb-src"})
        EXPECT_TRUE(problems(right, real).empty()) << right << ":" << joined(problems(right, real));
}

TEST(DocsCheck, FindsLinksToMissingFilesAndHeadings)
{
    const fs::path readme = fs::path(SOURCE_DIR) / "README.md";
    EXPECT_FALSE(brokenLinks(readme, "[x](docs/no-such-guide.md)").empty());
    EXPECT_FALSE(brokenLinks(readme, "![x](docs/no-such-image.png)").empty());
    EXPECT_FALSE(brokenLinks(readme, "[x](#no-such-heading)").empty());
    EXPECT_TRUE(
        brokenLinks(readme, "![x](docs/screenshot.png) [y](LICENSE) `[z](nowhere)`").empty());
    EXPECT_EQ(anchor("Both Debian releases, and `arm64`"), "both-debian-releases-and-arm64");
}

// debian/changelog, kept by hand as Debian keeps it, carries the versions
// of NEWS.md with their dates, newest first; the packages' versions come
// from both.
TEST(News, DebianChangelogHasItsVersionsAndDates)
{
    const auto news = harness::readNews(SOURCE_DIR);
    ASSERT_FALSE(news.empty()) << "NEWS.md has no \"## X.Y.Z (YYYY-MM-DD)\" heading";
    std::istringstream changelog(readFile(fs::path(SOURCE_DIR) / "debian/changelog"));
    const std::regex entry(R"(opengl-test \(([^)]+)\) .*)");
    const std::regex signature(R"( -- .*  \w{3}, (\d{2}) (\w{3}) (\d{4}) .*)");
    const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    std::vector<std::string> debian;
    std::string line;
    std::smatch found;
    while (std::getline(changelog, line)) {
        if (std::regex_match(line, found, entry)) {
            debian.push_back(found[1]);
        } else if (std::regex_match(line, found, signature) && !debian.empty()) {
            const auto month = months.find(found[2].str()) / 3 + 1;
            debian.back() += " (" + found[3].str() + "-" + (month < 10 ? "0" : "") +
                             std::to_string(month) + "-" + found[1].str() + ")";
        }
    }
    std::vector<std::string> named;
    for (const auto& version : news)
        named.push_back(version.version + " (" + version.date + ")");
    EXPECT_EQ(debian, named) << "debian/changelog's entries against NEWS.md's headings";
}

} // namespace
