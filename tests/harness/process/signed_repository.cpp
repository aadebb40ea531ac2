/*
 * Builds shell command lines for cpack, gpg and the repository script, runs them through
 * runCommand and judges them by exit status or by what they left behind. BuildsRepository chains
 * the steps: package, key, then repository, stopping at the first that fails with its text in
 * m_failure. Each gpg command names its keyring through GNUPGHOME, which keeps the caller's own
 * keyring out of it.
 */
#include "process/signed_repository.h"

#include "process/process.h"

namespace fs = std::filesystem;

namespace harness {

namespace {

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

ThrowawayKey::ThrowawayKey(const fs::path& home, const std::string& user) : m_home(home)
{
    fs::create_directories(home);
    // gpg warns about a home folder that others can access, so only the owner keeps rights.
    fs::permissions(home, fs::perms::owner_all);
    // The trailing ! holds gpg's clock still at that time. The output is dropped: a failure shows
    // as an empty fingerprint below.
    runCommand(gpg() +
               "--passphrase '' --faked-system-time 20260101T000000! "
               "--quick-generate-key " +
               shellQuoted(user) + " ed25519 sign never 2>&1");
    // Field 10 of an fpr record is the fingerprint; awk stops at the first. The newline has to go
    // because the value is later put inside other command lines.
    m_fingerprint = trimmed(runCommand(gpg() + "--with-colons --list-secret-keys | "
                                               "awk -F: '$1 == \"fpr\" { print $10; exit }'"));
}

ThrowawayKey::~ThrowawayKey()
{
    // The agent outlives the gpg call that started it, so it is ended here unless its folder is
    // already gone.
    if (fs::exists(m_home))
        runCommand("GNUPGHOME=" + shellQuoted(m_home.string()) + " gpgconf --kill gpg-agent");
}

std::string ThrowawayKey::gpg() const
{
    return "GNUPGHOME=" + shellQuoted(m_home.string()) + " gpg --batch --quiet ";
}

fs::path packageOfBuild(const std::string& cpack, const fs::path& buildDir, const fs::path& folder,
                        std::string* failure)
{
    int status = -1;
    const std::string output = runCommand(
        shellQuoted(cpack) + " --config " + shellQuoted((buildDir / "CPackConfig.cmake").string()) +
            " -B " + shellQuoted(folder.string()) + " 2>&1",
        &status);
    fs::path package;
    // With an error code passed, a missing folder gives an empty loop instead of an exception, and
    // is then reported as no package.
    std::error_code none;
    for (const auto& file : fs::directory_iterator(folder, none))
        if (file.path().extension() == ".deb")
            package = file.path();
    if (status != 0 || package.empty()) {
        if (failure)
            *failure = "cpack made no package: " + output;
        return {};
    }
    return package;
}

std::string makeRepository(const std::string& sourceDir, const fs::path& home,
                           const std::string& fingerprint, const fs::path& out,
                           const std::vector<fs::path>& packages, int* status,
                           const std::string& from, const std::string& environment)
{
    // `environment` stays unquoted so that the shell splits it into separate VAR=value words for
    // env.
    std::string line = "cd " + shellQuoted(from.empty() ? sourceDir : from) +
                       " && env -u SOURCE_DATE_EPOCH " + environment +
                       " GNUPGHOME=" + shellQuoted(home.string()) + " " +
                       shellQuoted(sourceDir + "/scripts/release/repository") + " --key " +
                       fingerprint + " " + shellQuoted(out.string());
    for (const fs::path& package : packages)
        line += " " + shellQuoted(package.string());
    return runCommand(line + " 2>&1", status);
}

BuildsRepository::BuildsRepository(const std::string& sourceDir, const std::string& cpack,
                                   const fs::path& buildDir, const fs::path& folder,
                                   const fs::path& out)
{
    m_package = packageOfBuild(cpack, buildDir, folder / "cpack", &m_failure);
    // m_key is still null here, so key() must not be called after a failed package step.
    if (m_package.empty())
        return;
    m_key = std::make_unique<ThrowawayKey>(folder / "gnupg",
                                           "opengl-test archive (test) <test@example.org>");
    if (m_key->fingerprint().empty()) {
        m_failure = "gpg made no key in " + m_key->home().string();
        return;
    }
    int status = -1;
    const std::string output =
        makeRepository(sourceDir, m_key->home(), m_key->fingerprint(), out, {m_package}, &status);
    if (status != 0)
        m_failure = "./scripts/release/repository failed: " + output;
    else
        m_repository = out;
}

} // namespace harness
