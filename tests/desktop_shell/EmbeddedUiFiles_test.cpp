/*
 * Checks the interface files built into the program, the compression they are stored with, and how
 * requests for them are answered. The first tests decode the real embedded files and compare the
 * script's bytes with the hashes and version that go with them. The server tests use a small
 * hand-made set instead, so expected bodies and policies can be written out in full. In both, a
 * script's hash must reach the page's security policy unchanged.
 */
#include <gtest/gtest.h>

#include <deque>

#include "AppContext.h"
#include "AssetServer.h"
#include "Brotli.h"
#include "ContentSecurityPolicy.h"
#include "EmbeddedUiFiles.h"
#include "ScriptHash.h"

using namespace quorvel::desktop;

namespace {

TEST(EmbeddedUiFiles, TheBuiltInterfaceDecodesAndItsScriptHashMatches) {
    auto embedded = embedded_ui_files();
    auto files = list_files(embedded);
    ASSERT_TRUE(files) << files.error();
    std::vector<std::string> scripts;
    std::string page;
    for (const auto& [path, bytes] : *files) {
        if (path.ends_with(".js")) scripts.push_back(script_hash_source(bytes));
        if (path == "/index.html") page = bytes;
    }
    // Stops here on any other count, since scripts[0] is read below.
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(embedded.global_script_hashes, scripts);
    // An opening quote and "sha256-" take 8 characters, the base64 of 32 bytes takes 44 and the
    // closing quote 1: 53. The bare digest is therefore substr(8, 44).
    EXPECT_EQ(scripts[0].size(), 53u);
    // The page names its script with the same digest, so the policy admits it.
    EXPECT_NE(page.find("integrity=\"sha256-" + scripts[0].substr(8, 44) + "\""), std::string::npos);
    // Equality also means the page adds no inline hashes of its own.
    EXPECT_EQ(policy_hashes(embedded, "/index.html"), scripts);
}

// The page shows the version of the program it is built into: the build hands
// the program's version to the page's script.
TEST(EmbeddedUiFiles, TheScriptCarriesTheProgramsVersion) {
    auto files = list_files(embedded_ui_files());
    ASSERT_TRUE(files) << files.error();
    std::string script;
    for (const auto& [path, bytes] : *files)
        if (path.ends_with(".js")) script = bytes;
    // A string literal in any of the script's quotes.
    bool found = false;
    // The same quote must stand on both sides, so a version 1.2.3 is not found inside "11.2.30".
    for (char quote : {'"', '\'', '`'})
        found |= script.find(quote + std::string(APP_VERSION) + quote) != std::string::npos;
    EXPECT_TRUE(found) << APP_VERSION;
}

TEST(EmbeddedUiFiles, BrotliRejectsDamagedStreams) {
    std::string text(5000, 'q');
    auto stream = brotli_compress(text);
    ASSERT_TRUE(stream);
    EXPECT_EQ(brotli_decompress(*stream), text);
    EXPECT_FALSE(brotli_decompress(stream->substr(0, stream->size() / 2)));
    // A complete stream followed by more bytes fails too: the decoder must end exactly where its
    // input does.
    EXPECT_FALSE(brotli_decompress(*stream + "extra"));
    EXPECT_FALSE(brotli_decompress("\xff\xff\xff\xff"));
}

EmbeddedUiFiles sample_files() {
    EmbeddedUiFiles files;
    // Static, so views of the streams outlive this call; each call adds four more.
    static std::deque<std::string> streams;  // keeps its elements in place
    for (auto [path, text] : {std::pair{"/index.html", "<p>page</p>"}, std::pair{"/assets/app.js", "run()"},
                              std::pair{"/docs.html", "<p>docs</p>"}, std::pair{"/guide/index.html", "<p>guide</p>"}}) {
        streams.push_back(*brotli_compress(text));
        files.files.emplace(path, streams.back());
    }
    files.global_script_hashes = {script_hash_source("run()")};
    files.inline_script_hashes["/index.html"] = {};
    // Not a real digest: it only has to reappear unchanged in the policy of /docs.
    files.inline_script_hashes["/docs.html"] = {"'sha256-inline'"};
    return files;
}

// For example, /docs finds /docs.html, /guide finds /guide/index.html, and /made/up/view falls
// back to /index.html. A missing script gets that page too, with status 200 and type text/html.
TEST(AssetServer, LooksUpThePathThenHtmlThenIndexThenThePage) {
    auto files = sample_files();
    struct Case {
        const char* path;
        const char* body;
        const char* mime;
    };
    for (auto [path, body, mime] : std::vector<Case>{
             {"/index.html", "<p>page</p>", "text/html"},
             {"index.html", "<p>page</p>", "text/html"},
             {"/", "<p>page</p>", "text/html"},
             {"/made/up/view", "<p>page</p>", "text/html"},
             {"/assets/missing.js", "<p>page</p>", "text/html"},
             {"/assets/app.js", "run()", "text/javascript"},
             {"/docs", "<p>docs</p>", "text/html"},
             {"/guide", "<p>guide</p>", "text/html"},
         }) {
        auto response = serve_asset(files, "default-src 'self'", path);
        EXPECT_EQ(response.status, 200) << path;
        EXPECT_EQ(response.body, body) << path;
        EXPECT_EQ(response.mime_type, mime) << path;
        EXPECT_EQ(response.security_policy.has_value(), std::string(mime) == "text/html") << path;
    }
}

TEST(AssetServer, CompletesThePolicyOfEachPageWithItsHashes) {
    auto files = sample_files();
    auto hash = script_hash_source("run()");
    // With no script-src in the base policy, one is appended, holding the shared hashes first and
    // then the page's own.
    EXPECT_EQ(serve_asset(files, "default-src 'self'", "/").security_policy, "default-src 'self'; script-src " + hash);
    EXPECT_EQ(serve_asset(files, "default-src 'self'", "/docs").security_policy,
              "default-src 'self'; script-src " + hash + " 'sha256-inline'");
    // An existing script-src is extended in place, keeping its sources and the directives after
    // it.
    EXPECT_EQ(complete_security_policy("script-src 'self'; img-src data:", {hash}),
              "script-src 'self' " + hash + "; img-src data:");
    EXPECT_EQ(base_security_policy(),
              "default-src 'self' quorvel:; img-src 'self' quorvel: data: blob:; style-src 'self' 'unsafe-inline'; "
              "font-src 'self' data:; connect-src 'self' https://quorvel.app");
}

// The path is found but its bytes do not decode, which gives 500.
TEST(AssetServer, ADamagedFileIsAServerError) {
    EmbeddedUiFiles files;
    files.files.emplace("/index.html", std::string_view("\xff\xff\xff\xff"));
    EXPECT_EQ(serve_asset(files, "", "/").status, 500);
}

}  // namespace
