// Two builds of one commit, for the tests that check the artefacts are
// reproducible: clones of the commit in folders of their own, builders
// with homes of their own, and a byte-for-byte comparison that says where
// two files differ.
#pragma once

#include "process/case_folder.h"
#include "process/read_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace harness {

// The two builds of one artefact are the same file, byte for byte; if not,
// the failure says from which byte, and (with diffoscope installed) what
// differs.
void expectSameBytes(const std::filesystem::path& first, const std::filesystem::path& second);

// Runs a command line; a failure, with its output, if it fails.
void runOrFail(const std::string& command);

// The files a shipped artefact holds, unpacked into `into` as a user gets
// them: a Debian package's (its control files too), else a ZIP's or an
// installer's (with 7z); what a gzip file among them holds is unpacked
// beside it.
void unpackShipped(const std::filesystem::path& artefact, const std::filesystem::path& into);

// No file under `folder` contains any of `paths`, as bytes or as UTF-16LE
// (the wide strings of Windows programs): a failure names each file and
// path found.
void expectNoneOf(const std::filesystem::path& folder, const std::vector<std::string>& paths);

// A temporary folder for two builds, removed unless the test failed.
class TwoBuilds : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A clone of the commit of `source` at `where` under the test's
    // folder, with a home folder of its own beside it; the clone's path.
    std::filesystem::path cloneAt(const std::string& source, const std::string& where);
    // The start of a command line run by a builder at `where`: its own
    // home, no cache folder named outside it, and no SOURCE_DATE_EPOCH,
    // which the build sets itself.
    std::string builder(const std::string& where) const;

    // Where the two builders work: different paths, different lengths.
    static constexpr const char* kWhere[2] = {"first", "second/builder/with/a/longer/path"};

    // Kept where the test failed, for a look at the two builds.
    std::unique_ptr<CaseFolder> m_folder;
    std::filesystem::path m_dir;
    std::string m_commit;
};

} // namespace harness
