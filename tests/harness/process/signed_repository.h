// A signed apt repository as a person installs from, made by the project's
// own ./scripts/release/repository from this build's package and a key made
// for it alone, which nothing outside the case's folder ever trusts: what
// the repository's and the download page's tests stand on.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace harness {

// A key with no passphrase in a keyring of its own, dated before any
// package of the project so that it may sign at any package's time; gpg's
// agent for it is ended with it.
class ThrowawayKey {
public:
    // Made at `home` for `user` ("name (comment) <address>").
    ThrowawayKey(const std::filesystem::path& home, const std::string& user);
    ~ThrowawayKey();
    ThrowawayKey(const ThrowawayKey&) = delete;
    ThrowawayKey& operator=(const ThrowawayKey&) = delete;

    // Empty where gpg made no key.
    const std::string& fingerprint() const { return m_fingerprint; }
    const std::filesystem::path& home() const { return m_home; }
    // The start of a gpg command line that uses this keyring alone.
    std::string gpg() const;

private:
    std::filesystem::path m_home;
    std::string m_fingerprint;
};

// The package cpack (`cpack`) makes of the build at `buildDir` into
// `folder`; empty, with what cpack said in `failure`, where it made none.
std::filesystem::path packageOfBuild(const std::string& cpack,
                                     const std::filesystem::path& buildDir,
                                     const std::filesystem::path& folder, std::string* failure);

// ./scripts/release/repository of the clone at `sourceDir`, signing with
// `fingerprint` of the keyring at `home`, making `out` of `packages`: what
// it said, and its exit status in `status`. It is called from the folder
// `from` (the clone's top where empty), with `environment` (VAR=value ...)
// added and SOURCE_DATE_EPOCH taken away, so that the dates are the
// packages' own.
std::string makeRepository(const std::string& sourceDir, const std::filesystem::path& home,
                           const std::string& fingerprint, const std::filesystem::path& out,
                           const std::vector<std::filesystem::path>& packages, int* status,
                           const std::string& from = "", const std::string& environment = "");

// This build's package and a repository of it at `out`, signed by a
// throwaway key whose keyring is in `folder`, as a suite makes them once;
// failure() says which step failed, with what it said.
class BuildsRepository {
public:
    BuildsRepository(const std::string& sourceDir, const std::string& cpack,
                     const std::filesystem::path& buildDir, const std::filesystem::path& folder,
                     const std::filesystem::path& out);

    const std::string& failure() const { return m_failure; }
    const std::filesystem::path& package() const { return m_package; }
    const std::filesystem::path& repository() const { return m_repository; }
    const ThrowawayKey& key() const { return *m_key; }

private:
    std::string m_failure;
    std::filesystem::path m_package;
    std::filesystem::path m_repository;
    std::unique_ptr<ThrowawayKey> m_key;
};

} // namespace harness
