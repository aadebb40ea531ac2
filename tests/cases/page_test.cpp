// The download page (./scripts/release/page) as a person meets it: made
// over an OUT as ./scripts/release/artefacts makes one, small, served on
// loopback and read by Debian's chromium, headless. Its headings, that
// every link is served and every file of OUT linked, the apt lines and the
// release table against their one source, that its checksum command
// verifies what it links, and that it fits a phone's width and a desktop's.
#include "judge/scene_checks.h"
#include "process/bounds.h"
#include "process/case_folder.h"
#include "process/host.h"
#include "process/news.h"
#include "process/process.h"
#include "process/read_file.h"
#include "process/signed_repository.h"
#include "screen/image.h"
#include "seats/file_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using harness::runCommand;
using harness::shellQuoted;

namespace {

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    const auto begin = text.find_first_not_of("\n ");
    return begin == std::string::npos ? "" : text.substr(begin);
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Text as the DOM holds it, from chromium's serialisation of it.
std::string unescaped(std::string text)
{
    for (const auto& [from, to] :
         std::vector<std::pair<std::string, std::string>>{{"&lt;", "<"},
                                                          {"&gt;", ">"},
                                                          {"&quot;", "\""},
                                                          {"&#39;", "'"},
                                                          {"&nbsp;", "\xc2\xa0"}})
        text = replaced(text, from, to);
    return replaced(text, "&amp;", "&");
}

// What an element says, its tags left out and its spaces run together.
std::string textOf(const std::string& markup)
{
    const std::string text = unescaped(std::regex_replace(markup, std::regex("<[^>]*>"), ""));
    return trimmed(std::regex_replace(text, std::regex("\\s+"), " "));
}

// The inside of the first element `tag` whose opening tag holds `marker`
// (an attribute as chromium writes it, id="install"); empty where none.
std::string element(const std::string& dom, const std::string& tag, const std::string& marker)
{
    for (auto at = dom.find("<" + tag); at != std::string::npos; at = dom.find("<" + tag, at + 1)) {
        const auto end = dom.find('>', at);
        if (end == std::string::npos)
            break;
        if (dom.substr(at, end - at).find(marker) == std::string::npos)
            continue;
        const auto close = dom.find("</" + tag + ">", end);
        return close == std::string::npos ? "" : dom.substr(end + 1, close - end - 1);
    }
    return "";
}

// One of packaging/apt's files as a person types it: its comments left
// out, @URL@ the address.
std::string aptLines(const std::string& file, const std::string& url)
{
    std::string lines;
    for (const std::string& line :
         harness::lines(harness::readFile(fs::path(SOURCE_DIR) / "packaging/apt" / file)))
        if (line.rfind("#", 0) != 0)
            lines += replaced(line, "@URL@", url) + "\n";
    return trimmed(lines);
}

std::vector<std::string> releaseTable(const std::string& option)
{
    std::vector<std::string> names;
    for (const std::string& name : harness::lines(runCommand(
             shellQuoted(SOURCE_DIR "/scripts/debian/release") + " " + option + " 2>&1")))
        if (!name.empty())
            names.push_back(name);
    return names;
}

std::string joined(const std::vector<std::string>& items, const std::string& between = "\n  ")
{
    std::string out;
    for (const std::string& item : items)
        out += between + item;
    return out;
}

// A GET over loopback, as a browser or curl would make it, within the
// harness's bound for a reply.
struct Reply {
    int status = 0;
    std::string body;
    std::string error; // where no reply came
};

Reply get(const std::string& url)
{
    Reply reply;
    std::smatch parts;
    if (!std::regex_match(url, parts, std::regex("http://127\\.0\\.0\\.1:([0-9]+)(/.*)?"))) {
        reply.error = "not a loopback address";
        return reply;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(parts[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        reply.error = "no connection";
        if (fd >= 0)
            close(fd);
        return reply;
    }
    const std::string request = "GET " + (parts[2].matched ? parts[2].str() : "/") +
                                " HTTP/1.0\r\nHost: 127.0.0.1:" + parts[1].str() + "\r\n\r\n";
    std::string answer;
    bool sent = send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(request.size());
    const auto deadline = std::chrono::steady_clock::now() + harness::bound(harness::kReply);
    char chunk[65536];
    while (sent) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            reply.error = "no whole reply within " + harness::describeBound(harness::kReply);
            break;
        }
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0)
            break;
        answer.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    const auto head = answer.find("\r\n\r\n");
    std::smatch status;
    const std::string first = answer.substr(0, answer.find("\r\n"));
    if (reply.error.empty() &&
        (head == std::string::npos ||
         !std::regex_search(first, status, std::regex("^HTTP/\\S+ ([0-9]+)"))))
        reply.error = "no HTTP reply: " + answer.substr(0, 80);
    if (!reply.error.empty())
        return reply;
    reply.status = std::stoi(status[1]);
    reply.body = answer.substr(head + 4);
    return reply;
}

// Debian's chromium, headless, in a home and profile of the case's own
// (nothing of the caller's is read or written), resolving no name but
// loopback's, so that nothing is fetched from elsewhere.
class Chromium {
public:
    explicit Chromium(const fs::path& folder) : m_folder(folder)
    {
        fs::create_directories(folder / "home");
        // Its helpers, orphaned as it ends, come to this process, which
        // reaps them, rather than to init, which does so when it will.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }

    struct Run {
        std::optional<int> exit;
        std::string output; // its standard output: the DOM, for --dump-dom
        std::string errors;
        std::vector<std::string> leftOver; // its processes still running after
        // For a failure's message.
        std::string said() const
        {
            return "exit " + (exit ? std::to_string(*exit) : "none within the bound") +
                   (leftOver.empty() ? "" : ", processes left:" + joined(leftOver)) +
                   "; it said:\n" + errors.substr(errors.size() > 3000 ? errors.size() - 3000 : 0);
        }
    };

    Run run(const std::vector<std::string>& arguments)
    {
        const fs::path home = m_folder / "home";
        const std::string output = (m_folder / "stdout").string();
        std::vector<std::string> argv = {
            "sh", "-c", "out=$1; shift; exec \"$@\" >\"$out\"", "sh", output, "chromium",
            // Asked for: chromium as root runs only unsandboxed; no GPU here.
            "--headless", "--no-sandbox", "--disable-gpu",
            "--user-data-dir=" + (m_folder / "profile").string(), "--no-first-run",
            "--no-default-browser-check", "--disable-extensions", "--disable-sync",
            "--disable-background-networking", "--disable-component-update",
            "--disable-default-apps", "--disable-breakpad",
            "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
            // A phone's scrollbars take no width; one CSS pixel a pixel.
            "--hide-scrollbars", "--force-device-scale-factor=1"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        Run run;
        pid_t group = -1;
        {
            harness::Process browser(
                argv, {{"HOME", home.string()},
                       {"XDG_CONFIG_HOME", (home / ".config").string()},
                       {"XDG_CACHE_HOME", (home / ".cache").string()},
                       {"XDG_DATA_HOME", (home / ".local/share").string()},
                       {"DISPLAY", ""},
                       {"WAYLAND_DISPLAY", ""},
                       // No bus to talk to, and none started for it.
                       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()},
                       {kMark, m_folder.string()}});
            group = browser.pid();
            run.exit = browser.waitExit();
            run.errors = browser.errorOutput();
        }
        // Its helpers end after it, orphaned: reaped here (the constructor
        // made this process their reaper), so that none is left even as a
        // zombie; any still there at the bound is ended.
        const auto gone = [&] {
            while (waitpid(-group, nullptr, WNOHANG) > 0) {
            }
            return kill(-group, 0) != 0 &&
                   harness::processesMarked(kMark, m_folder.string()).empty();
        };
        if (!harness::waitFor(gone)) {
            run.leftOver = harness::lines(runCommand(
                "ps -eo pid,pgid,stat,args | awk '$2 == " + std::to_string(group) + "'"));
            for (const std::string& process : harness::processesMarked(kMark, m_folder.string()))
                run.leftOver.push_back(process);
            kill(-group, SIGKILL);
            for (const std::string& process : harness::processesMarked(kMark, m_folder.string()))
                kill(std::stoi(process), SIGKILL);
            harness::waitFor(gone);
        }
        run.output = harness::readFile(output);
        return run;
    }

private:
    static constexpr const char* kMark = "OPENGL_TEST_PAGE_BROWSER";
    fs::path m_folder;
};

// The OUT made once for the test program, as a person would get it, the
// page in it, served, and its DOM as chromium has it.
class Page : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<harness::CaseFolder>();
        s_unavailable = harness::missing({{"chromium", "chromium"},
                                          {"apt-ftparchive", "apt-utils"},
                                          {"gpg", "gpg"},
                                          {"gpg-agent", "gpg-agent"}});
        if (!s_unavailable.empty())
            return;
        s_failure = makeOut();
        if (!s_failure.empty() || !s_unavailable.empty())
            return;
        s_browser = std::make_unique<Chromium>(s_folder->path() / "chromium");
        // Whether it runs here at all, apart from what the page does.
        const Chromium::Run blank = s_browser->run({"--dump-dom", "about:blank"});
        if (blank.exit != 0 || blank.output.find("<html") == std::string::npos) {
            s_unavailable = "chromium cannot start here: " + blank.said();
            return;
        }
        const Chromium::Run page = s_browser->run({"--dump-dom", s_server->url() + "/"});
        s_dom = page.output;
        if (page.exit != 0 || !page.leftOver.empty() || s_dom.find("<html") == std::string::npos)
            s_failure = "chromium did not give the page's DOM: " + page.said();
        else
            std::cout << "the page's DOM, as chromium has it: " << s_dom.size() << " bytes\n";
    }

    // The package, repository, Windows files, page and checksums, as
    // ./scripts/release/artefacts orders them; what failed, else empty.
    static std::string makeOut()
    {
        const fs::path top = s_folder->path();
        s_out = top / "out";
        s_built = std::make_unique<harness::BuildsRepository>(SOURCE_DIR, CPACK_COMMAND, BUILD_DIR,
                                                              top, s_out);
        if (!s_built->failure().empty())
            return s_built->failure();
        const std::string gpg = s_built->key().gpg();
        const std::string key = s_built->key().fingerprint();
        int status = -1;
        std::string output;
        // Stand-ins for the Windows files, which this build does not make:
        // the page links only what OUT holds, and these make it link them.
        fs::create_directories(s_out / "windows");
        for (const char* ending : {"exe", "zip"})
            std::ofstream(s_out / "windows" /
                          ("opengl-test-" + std::string(NEWS_VERSION) + "-win64." + ending))
                << "a stand-in for the Windows " << ending << " file\n";

        // Served before the page is made, for the address it names.
        s_server = std::make_unique<harness::FileServer>(s_out.string());
        if (!s_server->unavailable().empty()) {
            s_unavailable = s_server->unavailable();
            return "";
        }
        output = runCommand(shellQuoted(SOURCE_DIR "/scripts/release/page") + " --url " +
                                shellQuoted(s_server->url()) + " --sums " +
                                shellQuoted(s_out.string()) + " 2>&1",
                            &status);
        if (status != 0)
            return "./scripts/release/page failed: " + output;
        std::cout << output;
        output =
            runCommand("cd " + shellQuoted(s_out.string()) +
                           " && find . -type f ! -path './dists/*' | sed 's|^\\./||' | "
                           "LC_ALL=C sort | xargs sha256sum >../sums && mv ../sums SHA256SUMS && " +
                           gpg + "--yes --local-user " + key +
                           " --armor --detach-sign --output SHA256SUMS.asc SHA256SUMS 2>&1",
                       &status);
        if (status != 0)
            return "the checksums were not made or signed: " + output;
        return "";
    }

    void SetUp() override
    {
        if (!s_unavailable.empty())
            GTEST_SKIP() << s_unavailable;
        ASSERT_TRUE(s_failure.empty()) << s_failure;
    }

    static void TearDownTestSuite()
    {
        s_browser.reset();
        s_server.reset();
        s_built.reset();
        s_folder.reset();
    }

    // Every href and src of the DOM, as written.
    static std::vector<std::string> links()
    {
        std::vector<std::string> found;
        const std::regex attribute("\\s(?:href|src)=\"([^\"]*)\"");
        for (std::sregex_iterator at(s_dom.begin(), s_dom.end(), attribute), end; at != end; ++at)
            found.push_back(unescaped((*at)[1]));
        return found;
    }

    // A link's address, where it is one the page's host serves.
    static std::string resolved(const std::string& link)
    {
        const std::string& url = s_server->url();
        if (link.rfind(url + "/", 0) == 0)
            return link;
        if (link.find(':') != std::string::npos || link.rfind("//", 0) == 0)
            return "";
        return url + (link.rfind("/", 0) == 0 ? "" : "/") + link;
    }

    // The files of OUT a guide there (OUT's path) links in its Markdown,
    // as OUT's paths; their anchors, and addresses elsewhere, left out.
    static std::vector<std::string> guideLinks(const std::string& guide)
    {
        std::vector<std::string> found;
        const std::string text = harness::readFile(s_out / guide);
        const std::regex link("\\]\\(([^)\\s]+)\\)");
        for (std::sregex_iterator at(text.begin(), text.end(), link), end; at != end; ++at) {
            const std::string target = (*at)[1].str().substr(0, (*at)[1].str().find('#'));
            if (target.empty() || target.find(':') != std::string::npos)
                continue;
            found.push_back((fs::path(guide).parent_path() / target).lexically_normal().string());
        }
        return found;
    }

    static std::unique_ptr<harness::CaseFolder> s_folder;
    static std::unique_ptr<harness::BuildsRepository> s_built;
    static std::unique_ptr<harness::FileServer> s_server;
    static std::unique_ptr<Chromium> s_browser;
    static fs::path s_out;
    static std::string s_dom;
    static std::string s_unavailable;
    static std::string s_failure;
};

std::unique_ptr<harness::CaseFolder> Page::s_folder;
std::unique_ptr<harness::BuildsRepository> Page::s_built;
std::unique_ptr<harness::FileServer> Page::s_server;
std::unique_ptr<Chromium> Page::s_browser;
fs::path Page::s_out;
std::string Page::s_dom;
std::string Page::s_unavailable;
std::string Page::s_failure;

TEST_F(Page, HasItsLanguageTitleHeadingsAndTheScreenshotsWords)
{
    const auto news = harness::readNews(SOURCE_DIR);
    ASSERT_FALSE(news.empty()) << "NEWS.md names no version";
    const std::string version = news[0].version;
    std::smatch found;
    EXPECT_TRUE(std::regex_search(s_dom, found, std::regex("<html[^>]*\\slang=\"([^\"]*)\"")) &&
                found[1] == "en")
        << "the page's <html> names no lang=\"en\": " << s_dom.substr(0, 200);
    const std::string title = textOf(element(s_dom, "title", ""));
    EXPECT_NE(title.find("opengl-test " + version), std::string::npos)
        << "the title names no \"opengl-test " << version << "\": \"" << title << "\"";
    EXPECT_NE(s_dom.find("<meta name=\"viewport\" content=\"width=device-width"), std::string::npos)
        << "no viewport for phones";

    // One h1, naming the version, then the sections, in the order a person
    // reads them; this OUT has files for each.
    std::vector<std::string> headings;
    const std::regex heading("<h([1-6])[^>]*>([\\s\\S]*?)</h\\1>");
    for (std::sregex_iterator at(s_dom.begin(), s_dom.end(), heading), end; at != end; ++at)
        headings.push_back("h" + (*at)[1].str() + " " + textOf((*at)[2]));
    EXPECT_EQ(joined(headings),
              joined({"h1 opengl-test " + version, "h2 Debian", "h2 Windows", "h2 Checksums",
                      "h2 Guides", "h2 What changed in " + version}));

    std::vector<std::string> images;
    const std::regex image("<img\\b[^>]*>");
    for (std::sregex_iterator at(s_dom.begin(), s_dom.end(), image), end; at != end; ++at)
        images.push_back(at->str());
    ASSERT_EQ(images.size(), 1u) << "the page's images:" << joined(images);
    EXPECT_NE(images[0].find("src=\"screenshot.png\""), std::string::npos) << images[0];
    EXPECT_TRUE(std::regex_search(images[0], found, std::regex("\\salt=\"([^\"]*)\"")) &&
                trimmed(found[1]).size() >= 20)
        << "the screenshot has no words for who cannot see it: " << images[0];
}

TEST_F(Page, EveryLinkIsServedAndEveryFileOfOutIsLinked)
{
    // One file: nothing it uses comes from elsewhere, and nothing runs.
    const std::string file = harness::readFile(s_out / "index.html");
    for (const char* other : {"<script", "<link", "<iframe", "@import", "url(", "javascript:"})
        EXPECT_EQ(file.find(other), std::string::npos)
            << "the page holds " << other << ": "
            << file.substr(file.find(other) > 60 ? file.find(other) - 60 : 0, 160);
    EXPECT_FALSE(std::regex_search(file, std::regex("\\son[a-z]+=")))
        << "the page has an event handler";

    std::vector<std::string> broken;
    std::set<std::string> linked;
    const std::vector<std::string> all = links();
    for (const std::string& link : all) {
        if (link.rfind("#", 0) == 0) {
            if (s_dom.find("id=\"" + link.substr(1) + "\"") == std::string::npos)
                broken.push_back(link + ": no such id on the page");
            continue;
        }
        const std::string url = resolved(link);
        if (url.empty()) {
            broken.push_back(link + ": not on the page's address " + s_server->url());
            continue;
        }
        const Reply reply = get(url);
        const std::string path = url.substr(s_server->url().size() + 1);
        if (!reply.error.empty() || reply.status != 200) {
            broken.push_back(
                link + ": " +
                (reply.error.empty() ? "status " + std::to_string(reply.status) : reply.error) +
                " for " + url);
        } else if (reply.body != harness::readFile(s_out / path)) {
            broken.push_back(link + ": served " + std::to_string(reply.body.size()) +
                             " bytes, not OUT's " + path);
        }
        linked.insert(path);
    }
    EXPECT_TRUE(broken.empty()) << "of the page's " << all.size() << " links:" << joined(broken)
                                << "\nthe server's log:\n"
                                << s_server->log();

    // What a person takes: every file but the apt indexes, which apt reads;
    // what the guides the page links link counts as linked too.
    for (const std::string& path : std::set<std::string>(linked))
        if (path.rfind("guides/", 0) == 0 && fs::path(path).extension() == ".md")
            for (const std::string& target : guideLinks(path))
                linked.insert(target);
    std::vector<std::string> unlinked;
    for (const auto& entry : fs::recursive_directory_iterator(s_out)) {
        const std::string path = fs::relative(entry.path(), s_out).string();
        if (entry.is_regular_file() && path.rfind("dists/", 0) != 0 && path != "index.html" &&
            !linked.count(path))
            unlinked.push_back(path);
    }
    EXPECT_TRUE(unlinked.empty()) << "files of OUT the page does not link:" << joined(unlinked);
}

TEST_F(Page, LinksEachGuideAsTheCloneHasItAndTheirLinksHold)
{
    // The README, NEWS.md and each guide of docs/, in that order, each by
    // its first heading (the README by its name), at the clone's path
    // under guides/, served with the clone's bytes.
    std::vector<std::string> guides = {"README.md", "NEWS.md"};
    std::set<std::string> docs;
    for (const auto& entry : fs::directory_iterator(fs::path(SOURCE_DIR) / "docs"))
        if (entry.path().extension() == ".md")
            docs.insert("docs/" + entry.path().filename().string());
    guides.insert(guides.end(), docs.begin(), docs.end());
    ASSERT_GT(docs.size(), 0u);
    std::vector<std::string> wanted;
    for (const std::string& guide : guides) {
        std::string title = "README";
        if (guide != "README.md") {
            std::smatch heading;
            const std::string text = harness::readFile(fs::path(SOURCE_DIR) / guide);
            ASSERT_TRUE(std::regex_search(text, heading, std::regex("(^|\n)# ([^\n]*)")))
                << guide << " has no heading";
            title = heading[2];
        }
        wanted.push_back("guides/" + guide + " " + title);
    }
    const std::string list = element(s_dom, "ul", "id=\"guide-list\"");
    ASSERT_FALSE(list.empty()) << "no list of guides on the page";
    std::vector<std::string> listed;
    const std::regex anchor("<a href=\"([^\"]*)\">([\\s\\S]*?)</a>");
    for (std::sregex_iterator at(list.begin(), list.end(), anchor), end; at != end; ++at)
        listed.push_back(unescaped((*at)[1]) + " " + textOf((*at)[2]));
    EXPECT_EQ(joined(listed), joined(wanted)) << "the page's guides (left) against the clone's";

    std::vector<std::string> broken;
    for (const std::string& guide : guides) {
        const Reply reply = get(s_server->url() + "/guides/" + guide);
        if (reply.status != 200 || reply.body != harness::readFile(fs::path(SOURCE_DIR) / guide)) {
            broken.push_back(
                "guides/" + guide + ": not served as the clone has it (" +
                (reply.error.empty() ? "status " + std::to_string(reply.status) : reply.error) +
                ", " + std::to_string(reply.body.size()) + " bytes)");
            continue;
        }
        // Each file it links, a guide or an image, is served beside it.
        for (const std::string& target : guideLinks("guides/" + guide)) {
            const Reply linked = get(s_server->url() + "/" + target);
            if (linked.status != 200)
                broken.push_back("guides/" + guide + " links " + target + ": " +
                                 (linked.error.empty() ? "status " + std::to_string(linked.status)
                                                       : linked.error));
        }
    }
    EXPECT_TRUE(broken.empty()) << "of the " << guides.size() << " guides:" << joined(broken);
}

TEST_F(Page, QuotesTheAptLinesAndTheChecksumCommandAsTheyStand)
{
    const std::string& url = s_server->url();
    EXPECT_EQ(trimmed(unescaped(element(s_dom, "pre", "id=\"install\""))),
              aptLines("install.sh", url))
        << "the page's install lines (left) against packaging/apt/install.sh's, at " << url;
    EXPECT_EQ(trimmed(unescaped(element(s_dom, "pre", "id=\"remove\""))),
              aptLines("remove.sh", url))
        << "the page's removal lines (left) against packaging/apt/remove.sh's, at " << url;
    EXPECT_EQ(trimmed(unescaped(element(s_dom, "pre", "id=\"verify\""))),
              "gpg --verify SHA256SUMS.asc SHA256SUMS && sha256sum -c --ignore-missing SHA256SUMS");
}

TEST_F(Page, NamesEveryReleaseAndArchitectureOfTheTables)
{
    const std::string table = element(s_dom, "table", "id=\"releases\"");
    ASSERT_FALSE(table.empty()) << "no table of releases on the page";
    std::vector<std::string> rows;
    for (auto at = table.find("<tr"); at != std::string::npos; at = table.find("<tr", at + 1))
        rows.push_back(textOf(std::regex_replace(table.substr(at, table.find("</tr>", at) - at),
                                                 std::regex("</t[dh]>"), " ")));
    std::vector<std::string> releases = releaseTable("--stable");
    for (const std::string& testing : releaseTable("--testing"))
        releases.push_back(testing);
    ASSERT_FALSE(releases.empty());
    for (const std::string& codename : releases) {
        const std::string number = trimmed(runCommand(
            shellQuoted(SOURCE_DIR "/scripts/debian/release") + " --number " + codename));
        std::vector<std::string> wanted = {"Debian " + number, codename};
        for (const std::string& arch : releaseTable("--architectures " + codename))
            wanted.push_back(arch);
        std::string row;
        for (const std::string& each : rows)
            if ((" " + each + " ").find(" " + codename + " ") != std::string::npos)
                row = each;
        std::vector<std::string> absent;
        for (const std::string& word : wanted)
            if ((" " + row + " ").find(" " + word + " ") == std::string::npos)
                absent.push_back(word);
        EXPECT_TRUE(absent.empty())
            << "Debian " << number << " (" << codename
            << "): not in its row of the page's table:" << joined(absent) << "\nthe row: \"" << row
            << "\"\nthe table's rows:" << joined(rows);
    }
}

TEST_F(Page, IsMadeAgainToTheSameBytes)
{
    // From a copy of OUT, called from elsewhere, in another time zone and
    // language: the same page.
    const harness::CaseFolder again;
    const fs::path copy = again.path() / "out";
    fs::copy(s_out, copy, fs::copy_options::recursive);
    fs::remove(copy / "index.html");
    fs::remove(copy / "screenshot.png");
    int status = -1;
    const std::string output = runCommand("cd / && TZ=Pacific/Kiritimati LANG=C.UTF-8 LC_ALL= " +
                                              shellQuoted(SOURCE_DIR "/scripts/release/page") +
                                              " --url " + shellQuoted(s_server->url()) +
                                              " --sums " + shellQuoted(copy.string()) + " 2>&1",
                                          &status);
    ASSERT_EQ(status, 0) << output;
    for (const char* file : {"index.html", "screenshot.png"}) {
        const std::string first = harness::readFile(s_out / file);
        const std::string second = harness::readFile(copy / file);
        const auto at = std::mismatch(first.begin(), first.end(), second.begin(), second.end());
        EXPECT_TRUE(first == second)
            << file << " differs from byte " << (at.first - first.begin()) << " (" << first.size()
            << " and " << second.size() << " bytes): \""
            << first.substr(static_cast<std::size_t>(at.first - first.begin()), 60)
            << "\" against \""
            << second.substr(static_cast<std::size_t>(at.second - second.begin()), 60) << "\"";
    }
}

TEST_F(Page, ItsChecksumCommandVerifiesWhatItLinks)
{
    // Every file the page links, downloaded as a person would, with the
    // page itself, into one folder; the key from the page's address.
    const harness::CaseFolder folder;
    const fs::path downloads = folder.path() / "downloads";
    std::vector<std::string> files = {"index.html"};
    for (const std::string& link : links())
        if (!resolved(link).empty() && link.rfind("#", 0) != 0)
            files.push_back(resolved(link).substr(s_server->url().size() + 1));
    for (const std::string& file : files) {
        const Reply reply = get(s_server->url() + "/" + file);
        ASSERT_EQ(reply.status, 200) << file << ": " << reply.error;
        fs::create_directories((downloads / file).parent_path());
        std::ofstream(downloads / file, std::ios::binary) << reply.body;
    }
    const fs::path home = folder.path() / "gnupg";
    fs::create_directories(home);
    fs::permissions(home, fs::perms::owner_all);
    const std::string env = "GNUPGHOME=" + shellQuoted(home.string()) + " ";
    int status = -1;
    const std::string imported = runCommand(
        env + "gpg --batch --import " +
            shellQuoted((downloads / "opengl-test-archive-keyring.gpg").string()) + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << imported;
    const std::string command = unescaped(trimmed(element(s_dom, "pre", "id=\"verify\"")));
    const std::string said = runCommand("cd " + shellQuoted(downloads.string()) + " && " + env +
                                            "sh -c " + shellQuoted(command) + " 2>&1",
                                        &status);
    runCommand(env + "gpgconf --kill gpg-agent");
    EXPECT_EQ(status, 0) << command << "\n" << said;
    EXPECT_NE(said.find("Good signature"), std::string::npos) << said;
    // The page is among what the checksums cover.
    EXPECT_NE(said.find("index.html: OK"), std::string::npos) << said;
}

TEST_F(Page, FitsAPhonesWidthAndADesktops)
{
    // The judgement is the layout's own: whether the page's document is
    // wider than its viewport, which is the sideways scroll a person meets,
    // whatever makes it (even what draws nothing). A probe page of the
    // test's own, never shipped, frames the page at both widths on one
    // origin and writes what the layout measured into its DOM, which
    // --dump-dom gives. The screenshots are then what a person sees, kept
    // for a look: drawn, at the window's size, nothing at the right edge.
    const harness::CaseFolder folder(harness::CaseFolder::Keep::OnFailure);
    const fs::path probeRoot = folder.path() / "probe";
    fs::create_directories(probeRoot);
    fs::create_directory_symlink(s_out, probeRoot / "out");
    struct Size {
        std::string name;
        int width, height;
    };
    std::vector<Size> sizes = {{"phone", 390, 844}, {"desktop", 1280, 800}};
    std::string probe =
        "<!DOCTYPE html><html><head><script>\n"
        "function measure(frame) {\n"
        "  var d = frame.contentDocument, root = d.documentElement;\n"
        "  var w = root.clientWidth, said = [w + ' ' + root.scrollWidth + ' ' + "
        "root.scrollHeight];\n"
        "  var all = d.body.getElementsByTagName('*');\n"
        "  for (var i = 0; i < all.length; i++) {\n"
        "    var e = all[i], r = e.getBoundingClientRect(), why = '';\n"
        "    var p = e.parentElement.getBoundingClientRect();\n"
        "    if (r.right > w + 0.5 && p.right <= w + 0.5)\n"
        "      why = ' reaches ' + Math.round(r.right) + ' px';\n"
        "    else if (r.right <= w + 0.5 && r.left + e.scrollWidth > w + 0.5 &&\n"
        "             getComputedStyle(e).overflowX == 'visible')\n"
        "      why = ': its content reaches ' + Math.round(r.left + e.scrollWidth)\n"
        "              + ' px, past its box, which does not scroll';\n"
        "    if (why && said.length < 11)\n"
        "      said.push('<' + e.tagName.toLowerCase() + (e.id ? ' id=' + e.id : '') + '>'\n"
        "                + why + ': ' + e.textContent.replace(/\\s+/g, ' ').slice(0, 50));\n"
        "  }\n"
        "  var out = document.createElement('pre');\n"
        "  out.id = 'measured-' + frame.id;\n"
        "  out.textContent = said.join('\\n');\n"
        "  document.body.appendChild(out);\n"
        "}\n"
        "</script></head><body>\n";
    for (const auto& size : sizes)
        probe += "<iframe id=\"" + size.name + "\" src=\"out/index.html\" style=\"" +
                 "border:0;width:" + std::to_string(size.width) +
                 "px;height:" + std::to_string(size.height) +
                 "px\" onload=\"measure(this)\"></iframe>\n";
    std::ofstream(probeRoot / "probe.html") << probe << "</body></html>\n";
    const harness::FileServer probeServer(probeRoot.string());
    ASSERT_EQ(probeServer.unavailable(), "");
    const Chromium::Run measured =
        s_browser->run({"--dump-dom", probeServer.url() + "/probe.html"});
    ASSERT_EQ(measured.exit, 0) << measured.said();
    EXPECT_TRUE(measured.leftOver.empty()) << measured.said();
    int phonePage = 0; // the page's height at a phone's width
    for (const auto& size : sizes) {
        const std::vector<std::string> said = harness::lines(
            unescaped(element(measured.output, "pre", "id=\"measured-" + size.name + "\"")));
        ASSERT_FALSE(said.empty()) << "the probe measured nothing at " << size.name
                                   << "'s width: " << measured.output.substr(0, 2000);
        int viewport = 0, document = 0, height = 0;
        std::istringstream(said[0]) >> viewport >> document >> height;
        if (size.name == "phone")
            phonePage = height;
        EXPECT_EQ(viewport, size.width) << "the " << size.name << "'s viewport, in CSS px";
        EXPECT_LE(document, viewport)
            << "at a " << size.name << "'s " << viewport << " CSS px the page is " << document
            << " px wide, so it scrolls sideways; what sticks out:"
            << joined(std::vector<std::string>(said.begin() + 1, said.end()));
    }

    // And the whole page at a phone's width, its pre and table among it.
    // The screenshots are kept in the build's Testing/page/, each run's in
    // place of the last, for a person to look at whether or not it passed.
    sizes.push_back({"phone-whole-page", 390, std::min(std::max(phonePage, 844), 10000)});
    const fs::path kept = fs::path(BUILD_DIR) / "Testing/page";
    fs::create_directories(kept);
    for (const auto& size : sizes) {
        const std::string shot = (kept / (size.name + ".png")).string();
        fs::remove(shot);
        const Chromium::Run run = s_browser->run(
            {"--screenshot=" + shot,
             "--window-size=" + std::to_string(size.width) + "," + std::to_string(size.height),
             s_server->url() + "/"});
        EXPECT_EQ(run.exit, 0) << run.said();
        EXPECT_TRUE(run.leftOver.empty()) << run.said();
        const harness::Image image = harness::readPng(shot);
        std::cout << "the " << size.name << "'s screenshot (" << size.width << "x" << size.height
                  << "): " << shot << "\n";
        const harness::ImageEvidence evidence(image, size.name);
        ASSERT_EQ(image.width, size.width) << shot;
        ASSERT_EQ(image.height, size.height) << shot;
        // The program's screenshot, black around its sphere, is in the
        // first screen; the page's background, white, down the right edge
        // (inside the body's padding), where a page wider than its window
        // would have drawn what it cuts off.
        const harness::Rgb background{255, 255, 255};
        long black = 0;
        int drawnAtEdge = -1;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                black += image.at(x, y).isBlack() ? 1 : 0;
                if (x >= image.width - 8 && drawnAtEdge < 0 && !(image.at(x, y) == background))
                    drawnAtEdge = y;
            }
        EXPECT_GT(black, 10000) << "the " << size.name
                                << "'s screenshot shows no program's screenshot";
        EXPECT_EQ(drawnAtEdge, -1) << "the " << size.name
                                   << "'s rightmost 8 columns are not all the page's background, "
                                      "first at row "
                                   << drawnAtEdge;
    }
}

} // namespace
