/*
 * Exercises the installer download end to end against a local HTTPS site. A test gives the site a
 * body or a handler, builds a manifest whose digest and byte count it can set apart from that
 * body, and calls download_update. It then looks at three traces: the returned path or error, the
 * files left under the updates folder, and the progress events the shell recorded. Bytes gather in
 * a .part file that takes the installer's name only after its digest has matched, so most tests
 * check both names. The last test covers the file-name and hex helpers alone.
 */
#include "InstallerDownload.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "FileDigest.h"
#include "InstallerFolder.h"
#include "UpdateTestSupport.h"

using namespace quorvel;
using namespace quorvel::desktop;
using namespace quorvel::desktop::test;
namespace fs = std::filesystem;

namespace {

// The site's base URL already ends in /downloads/, which is why manifest_for cuts that prefix off
// before joining the two.
const std::string INSTALLER_ROUTE = "/downloads/Quorvel-2.0.0-linux-x86_64.run";

// Bytes that differ from chunk to chunk.
std::string installer_bytes(std::size_t size) {
    // The seed is fixed, so each call with the same size gives the same bytes and the digest can
    // be computed apart from the served body.
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (auto& byte : bytes) {
        // Unsigned 32-bit arithmetic wraps by definition. The top byte is taken because the low
        // bits of such a generator repeat after short periods. The first state is 0xD3DC167E, so
        // the first byte is 0xD3.
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Looks at the owner's execute bit only; a path that cannot be examined counts as not executable.
bool executable(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & S_IXUSR);
}

}  // namespace

// Points the shell at a data folder inside the temporary folder but does not create it. Tests that
// need a file there beforehand create updates() themselves, and the refusal test relies on the
// folder being absent.
class InstallerDownloadTest : public SiteTest {
  protected:
    InstallerDownloadTest() { shell.data_dir = folder / "data"; }

    // The digest comes from `body` and the size from `bytes`, so a test can make either disagree
    // with what the site really serves.
    UpdateManifest manifest_for(const std::string& body, std::uint64_t bytes) const {
        return UpdateManifest{1,
                              "2.0.0",
                              std::string(update_platform()),
                              site.base_url() + INSTALLER_ROUTE.substr(std::string("/downloads/").size()),
                              sha256_hex(body),
                              bytes,
                              "2025-01-02T03:04:05Z"};
    }
    fs::path updates() const { return shell.data_dir / "updates"; }
    fs::path installer() const { return updates() / "Quorvel-update-2.0.0.run"; }
    fs::path part() const { return updates() / "Quorvel-update-2.0.0.run.part"; }

    UpdateShell shell;
};

// The body is judged by its digest alone, whatever its length against the
// manifest's `bytes`; the events count what arrived and end with the total.
TEST_F(InstallerDownloadTest, DownloadsVerifiesAndReportsProgress) {
    // Larger than four pieces of 65536 bytes, so with the first event held to that size the
    // download has to report progress more than once.
    const std::string body = installer_bytes(300000);
    site.serve(INSTALLER_ROUTE, 200, body);
    // With 300000 bytes served, the manifest announces 300000, then 200000, then 305000.
    struct Case {
        const char* name;
        std::uint64_t bytes;
    } cases[] = {{"as announced", body.size()}, {"longer", body.size() - 100000}, {"shorter", body.size() + 5000}};
    for (const auto& c : cases) {
        // Hides the fixture's shell so that each case starts with an empty event list; the files
        // are still shared through the same data folder.
        UpdateShell shell;
        shell.data_dir = folder / "data";
        fs::create_directories(updates());
        // Put back for each case, so that success also shows an existing installer being replaced.
        write_text(installer(), "an earlier download");

        auto path = download_update(shell, manifest_for(body, c.bytes), config());
        ASSERT_TRUE(path) << c.name << ": " << path.error();
        EXPECT_EQ(*path, installer().string()) << c.name;
        EXPECT_EQ(read_bytes(installer()), body) << c.name;
        EXPECT_TRUE(executable(installer())) << c.name;
        EXPECT_FALSE(fs::exists(part())) << c.name;

        const auto events = shell.events();
        ASSERT_GE(events.size(), 3u) << c.name;
        for (const auto& event : events) EXPECT_EQ(event.name, "update-download-progress");
        const Json& first = events.front().payload;
        EXPECT_GT(first["downloaded"].get<std::uint64_t>(), 0u) << c.name;
        EXPECT_LE(first["downloaded"].get<std::uint64_t>(), 65536u) << c.name;
        EXPECT_EQ(first["total"], c.bytes) << c.name;
        // No cap is needed here: the first count is at most 65536, below the smallest announced
        // size of 200000.
        EXPECT_DOUBLE_EQ(first["percent"].get<double>(),
                         first["downloaded"].get<double>() / static_cast<double>(c.bytes) * 100) << c.name;
        const Json& before_last = events[events.size() - 2].payload;
        EXPECT_EQ(before_last["downloaded"], body.size()) << c.name;
        // The percentage is capped while the count is not. Announced as 200000, the 300000 bytes
        // would make 150 and are reported as 100; announced as 305000 they make about 98.4.
        EXPECT_EQ(before_last["percent"].get<double>(), std::min(100.0, body.size() * 100.0 / c.bytes)) << c.name;
        // The closing event gives the manifest's size in both fields, even where 300000 bytes
        // arrived against 200000 announced. Comparing the text also pins the number's form, since
        // 100 would not equal 100.0.
        EXPECT_EQ(events.back().payload.dump(), Json::parse(R"({"downloaded": )" + std::to_string(c.bytes) +
                                                            R"(, "total": )" + std::to_string(c.bytes) +
                                                            R"(, "percent": 100.0})").dump()) << c.name;
    }
}

TEST_F(InstallerDownloadTest, DigestMismatchRemovesThePartAndKeepsTheEarlierInstaller) {
    const std::string body = installer_bytes(100000);
    site.serve(INSTALLER_ROUTE, 200, body);
    fs::create_directories(updates());
    write_text(installer(), "an earlier download");
    // The digest belongs to a body one byte longer, so the served one cannot match. The size of
    // 100001 is also one more than can arrive, which the event check below depends on.
    auto manifest = manifest_for(body + "x", body.size() + 1);
    // The digest is compared in whatever case the manifest wrote it.
    auto upper = manifest_for(body, body.size() + 1);
    std::ranges::transform(upper.sha256, upper.sha256.begin(), [](unsigned char c) { return std::toupper(c); });

    auto refused = download_update(shell, manifest, config());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Downloaded installer SHA-256 verification failed");
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_EQ(read_bytes(installer()), "an earlier download");
    // Counts of received bytes stop at 100000, so an event showing 100001 could only be the
    // closing one. This must run before the second download, which succeeds and adds that event to
    // the same shell.
    for (const auto& event : shell.events()) EXPECT_LT(event.payload["downloaded"], manifest.bytes);

    EXPECT_TRUE(download_update(shell, upper, config()));
    EXPECT_EQ(read_bytes(installer()), body);
}

// A part file of the same version is removed before the request; one of
// another version stays. A failed request creates no part file.
TEST_F(InstallerDownloadTest, LeftoverPartsAndFailedRequests) {
    fs::create_directories(updates());
    write_text(part(), "interrupted");
    write_text(updates() / "Quorvel-update-1.9.0.run.part", "another version");
    // Starts as true so that the check below also fails if the handler never ran.
    bool part_seen_at_request = true;
    site.route(INSTALLER_ROUTE, [&](const httplib::Request&, httplib::Response& response) {
        part_seen_at_request = fs::exists(part());
        response.status = 404;
    });
    // The digest of "x" plays no part, since the 404 ends the download before there is a body to
    // judge.
    auto missing = download_update(shell, manifest_for("x", 1), config());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Could not start update download: the server answered with HTTP status 404");
    EXPECT_FALSE(part_seen_at_request);
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_EQ(read_bytes(updates() / "Quorvel-update-1.9.0.run.part"), "another version");

    // The certificate names the right address, leaving its unknown issuer as the only reason to
    // refuse it.
    TestAuthority stranger(folder.path(), "stranger");
    TestSite untrusted(stranger.issue("untrusted", "IP:127.0.0.1"));
    auto manifest = manifest_for("x", 1);
    // Moved under the untrusted site's own base so that the manifest passes validation and the
    // failure comes from the connection.
    manifest.url = untrusted.base_url() + "Quorvel.run";
    auto refused = download_update(shell, manifest, config_for(untrusted));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Could not start update download: ")) << refused.error();
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_EQ(untrusted.requests(), 0);
}

TEST_F(InstallerDownloadTest, FolderAtTheInstallerPathLeavesTheVerifiedPart) {
    const std::string body = installer_bytes(1000);
    site.serve(INSTALLER_ROUTE, 200, body);
    // A folder in the way lets the download and the digest check succeed and makes only the final
    // rename fail.
    fs::create_directories(installer());
    auto failed = download_update(shell, manifest_for(body, body.size()), config());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Is a directory (os error 21)");
    // Unlike after a digest mismatch, the part stays, complete and verified.
    EXPECT_EQ(read_bytes(part()), body);
    EXPECT_TRUE(fs::is_directory(installer()));
    // No final event: only the one chunk's.
    EXPECT_EQ(shell.events().size(), 1u);
}

TEST_F(InstallerDownloadTest, StalledBodyKeepsWhatArrived) {
    const std::string body = installer_bytes(50000);
    site.route(INSTALLER_ROUTE, [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(body.size(), "application/octet-stream",
                                      [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          // Sends 1000 of the promised 50000 bytes, then holds the
                                          // connection open without sending more, so the client
                                          // has to give up by itself.
                                          if (offset == 0) return sink.write(body.data(), 1000);
                                          site.hold();
                                          return false;
                                      });
    });
    auto stalled = download_update(shell, manifest_for(body, body.size()), config());
    ASSERT_FALSE(stalled);
    // The response head had arrived, so this is not reported as a download that could not start.
    EXPECT_FALSE(stalled.error().starts_with("Could not start")) << stalled.error();
    EXPECT_EQ(read_bytes(part()), body.substr(0, 1000));
    EXPECT_FALSE(fs::exists(installer()));
    EXPECT_FALSE(executable(part()));
}

// Refused before anything is created or sent.
TEST_F(InstallerDownloadTest, RefusesManifestsAndFoldersItCannotUse) {
    // A size of 0 is refused here, although the manifest check accepts it.
    auto zero = manifest_for("", 0);
    auto over_http = manifest_for("x", 1);
    // Dropping the five letters of "https" leaves "://" and the rest, so only the scheme changes.
    over_http.url = "http" + over_http.url.substr(5);
    for (const auto& manifest : {zero, over_http}) {
        auto refused = download_update(shell, manifest, config());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "Update manifest failed validation");
    }
    // Has to come before the lines below, which put a file at this very path.
    EXPECT_FALSE(fs::exists(shell.data_dir));
    EXPECT_EQ(site.requests(), 0);

    // This shell has no data folder set, which is a different error from one that cannot be
    // created.
    UpdateShell no_data;
    EXPECT_EQ(download_update(no_data, manifest_for("x", 1), config()).error(), "unknown path");
    write_text(shell.data_dir, "a file where the data folder belongs");
    auto blocked = download_update(shell, manifest_for("x", 1), config());
    ASSERT_FALSE(blocked);
    // Only the shape of the system error is checked, not its number or wording.
    EXPECT_TRUE(blocked.error().ends_with(")")) << blocked.error();
    EXPECT_NE(blocked.error().find("os error"), std::string::npos) << blocked.error();
}

// Letters, digits, dots and hyphens stay, and each other character becomes one underscore: a
// three-byte or four-byte UTF-8 character gives one, as does a lone invalid byte. In "../.." the
// slash is replaced, so the version cannot lead out of the folder.
TEST(InstallerNames, FromTheVersion) {
    struct Case {
        std::string version;
        std::string name;
    } cases[] = {
        {"1.0 beta/2", "Quorvel-update-1.0_beta_2.run"},
        {"", "Quorvel-update-.run"},
        {"版", "Quorvel-update-_.run"},
        {"2.0-rc.1😀x", "Quorvel-update-2.0-rc.1_x.run"},
        {"../..", "Quorvel-update-.._...run"},
        {"a\xFF" "b", "Quorvel-update-a_b.run"},
    };
    for (const auto& c : cases) EXPECT_EQ(installer_file_name(c.version), c.name) << c.version;
    EXPECT_EQ(part_path_of("/u/Quorvel-update-1.run"), fs::path("/u/Quorvel-update-1.run.part"));
    EXPECT_EQ(hex_lower(""), "");
    // The length is given because the text begins with a NUL, which would otherwise end it at
    // once. 0x0f shows that the leading zero is kept.
    EXPECT_EQ(hex_lower(std::string("\x00\x0f\xa5\xff", 4)), "000fa5ff");
}
