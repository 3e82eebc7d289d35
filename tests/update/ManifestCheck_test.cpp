/*
 * Checks how an update manifest is fetched, read, validated and written back. Most tests put a
 * body or a handler at /downloads/latest.json on a local HTTPS site and call
 * fetch_update_manifest. The start of the error tells the stage that failed: the request itself,
 * reading the body into seven fields, or validating their values. The helpers build bodies from
 * raw JSON text, so a test can spoil one value, repeat a key or pad the size while the rest stays
 * valid. The last test calls read_update_manifest on parsed values without a site.
 */
#include "ManifestCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <vector>

#include "UpdateTestSupport.h"

using namespace quorvel;
using namespace quorvel::desktop;
using namespace quorvel::desktop::test;

namespace {

// 64 hexadecimal digits, the length of a SHA-256 digest; the cases shorten, lengthen or spoil it
// from here.
const std::string DIGEST = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string VALIDATION = "Update manifest failed validation";
const std::string UNREADABLE = "Invalid update manifest: ";
const std::string REQUEST = "Could not check for updates: ";

// Turns text into a JSON string, with its quotes and any escapes it needs.
std::string as_json(const std::string& text) { return Json(text).dump(); }

// The seven keys in field order with the values given as JSON text; an
// override replaces a value, or removes the key when it is empty.
std::string manifest_body(const std::string& base, const std::map<std::string, std::string>& overrides = {}) {
    // A list of pairs and not a map, because the order of the keys is part of what is built.
    std::vector<std::pair<std::string, std::string>> fields = {
        {"schema", "1"},
        {"version", R"("2.0.0")"},
        {"platform", as_json(std::string(update_platform()))},
        {"url", as_json(base + "Quorvel-2.0.0-linux-x86_64.run")},
        {"sha256", as_json(DIGEST)},
        {"bytes", "1234"},
        {"publishedAt", R"("2025-01-02T03:04:05Z")"},
    };
    std::string body = "{";
    for (auto& [key, value] : fields) {
        auto changed = overrides.find(key);
        // The override goes in as it stands, so it may carry further keys. A version of "2.0.0",
        // "version": "9.9.9" produces an object with that key twice.
        if (changed != overrides.end()) value = changed->second;
        if (value.empty()) continue;
        // A size of 1 means only the brace has been written, so the comma is right even when the
        // first field was removed.
        if (body.size() > 1) body += ", ";
        body += as_json(key) + ": " + value;
    }
    return body + "}";
}

// Joins `count` copies of the unit. The 199999 copies of ", {}" with their frame come to 800000
// bytes, below the size limit, so that case is judged by its content.
std::string repeated(const std::string& unit, std::size_t count) {
    std::string text;
    text.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i) text += unit;
    return text;
}

// The manifest with an unknown key in front whose value is arrays nested
// `levels` deep.
std::string nested_in_front(std::size_t levels, const std::string& manifest) {
    // The manifest's opening brace is cut off, because the new key brings its own. With 100 levels
    // the whole is 101 deep, counting the outer object.
    return R"({"pad": )" + std::string(levels, '[') + std::string(levels, ']') + ", " + manifest.substr(1);
}

// The manifest with an unknown key in front whose value pads it to `size` bytes.
std::string padded(const std::string& manifest, std::size_t size) {
    // As above, the tail leaves out the manifest's opening brace.
    const std::string head = R"({"pad": ")", tail = "\", " + manifest.substr(1);
    // The size must be at least that of head and tail together, or the unsigned subtraction wraps.
    // For a manifest of m bytes this adds size - m - 11 letters, so the result can land exactly on
    // the limit or one byte past it.
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

}  // namespace

// Adds a shortcut for the common case, a body served with status 200 and then fetched.
class ManifestCheck : public SiteTest {
  protected:
    // Each call puts its body at the same address in place of the one before, so one test can go
    // through many bodies.
    Result<UpdateManifest> check(const std::string& body) {
        site.serve("/downloads/latest.json", 200, body);
        return fetch_update_manifest(config());
    }
};

// Every reading and validation rule, through the site: the expected text is
// empty for an accepted manifest, else the whole error or its beginning.
TEST_F(ManifestCheck, ReadsAndValidatesTheBody) {
    const std::string base = site.base_url();
    // Only the scheme changes case. Such a URL means the same to a client, yet the comparison with
    // the base is by exact text.
    const std::string upper_base = "HTTPS://127.0.0.1" + base.substr(std::string("https://127.0.0.1").size());
    const std::string platform = std::string(update_platform());
    std::string capitalised = platform;
    // Differs from the platform in its first letter alone.
    capitalised[0] = 'L';
    // The values in field order without keys, as the array form needs them. The last one contains
    // no comma, so cutting at the final comma leaves exactly six.
    const std::string seven = "1, \"2.0.0\", " + as_json(platform) + ", " + as_json(base + "x.run") + ", " +
                              as_json(DIGEST) + ", 1234, \"today\"";
    // Refusals come in two kinds. A body that gives seven fields of the right types but
    // unacceptable values fails validation; one that is not JSON, lacks or repeats a key, or has a
    // wrong type is unreadable. The version and the publication date may be any text, even an
    // empty version.
    struct Case {
        // The number cases sit at the edges of their types. 4294967297 is 2^32 + 1 and would
        // become a valid schema of 1 if it were cut to 32 bits. 18446744073709551615 is the
        // largest 64-bit value and is accepted; one more is refused instead of being rounded or
        // wrapped.
        std::string name;
        // Bytes outside JSON's own whitespace count as trailing text: a vertical tab or a NUL
        // after the object is refused, while spaces, tabs and line ends are accepted. Repeated
        // keys are refused at every depth tried here, even inside a value that is otherwise
        // skipped.
        std::string body;
        std::string expected;
    } cases[] = {
        {"plain", manifest_body(base), ""},
        {"upper-case digest", manifest_body(base, {{"sha256", as_json("ABCDEF" + DIGEST.substr(6))}}), ""},
        {"empty version", manifest_body(base, {{"version", R"("")"}}), ""},
        {"bytes 0", manifest_body(base, {{"bytes", "0"}}), ""},
        {"largest bytes", manifest_body(base, {{"bytes", "18446744073709551615"}}), ""},
        {"url equal to the base", manifest_body(base, {{"url", as_json(base)}}), ""},
        {"extra keys", manifest_body(base, {{"publishedAt", R"("x", "notes": {"a": [1, null]}, "Schema": 7)"}}), ""},
        {"keys in another order",
         R"({"publishedAt": "x", "bytes": 1, "sha256": )" + as_json(DIGEST) + R"(, "url": )" + as_json(base) +
             R"(, "platform": )" + as_json(platform) + R"(, "version": "1", "schema": 1})",
         ""},
        {"array of seven", "[" + seven + "]", ""},
        {"trailing whitespace", manifest_body(base) + " \t\r\n", ""},
        {"schema 2", manifest_body(base, {{"schema", "2"}}), VALIDATION},
        {"platform capitalised", manifest_body(base, {{"platform", as_json(capitalised)}}), VALIDATION},
        {"platform with a trailing space", manifest_body(base, {{"platform", as_json(platform + " ")}}), VALIDATION},
        {"other platform", manifest_body(base, {{"platform", R"("windows-x86_64")"}}), VALIDATION},
        {"63 digits", manifest_body(base, {{"sha256", as_json(DIGEST.substr(1))}}), VALIDATION},
        {"65 digits", manifest_body(base, {{"sha256", as_json(DIGEST + "0")}}), VALIDATION},
        {"digest with g", manifest_body(base, {{"sha256", as_json("g" + DIGEST.substr(1))}}), VALIDATION},
        {"url in upper case", manifest_body(base, {{"url", as_json(upper_base + "x.run")}}), VALIDATION},
        {"url over http", manifest_body(base, {{"url", as_json("http" + base.substr(5) + "x.run")}}), VALIDATION},
        {"url shorter than the base", manifest_body(base, {{"url", as_json(base.substr(0, base.size() - 1))}}),
         VALIDATION},
        {"schema 1.0", manifest_body(base, {{"schema", "1.0"}}), UNREADABLE + "field `schema`"},
        {"schema 1e0", manifest_body(base, {{"schema", "1e0"}}), UNREADABLE + "field `schema`"},
        {"schema as text", manifest_body(base, {{"schema", R"("1")"}}), UNREADABLE + "field `schema`"},
        {"schema beyond 32 bits", manifest_body(base, {{"schema", "4294967297"}}), UNREADABLE + "field `schema`"},
        {"negative bytes", manifest_body(base, {{"bytes", "-1"}}), UNREADABLE + "field `bytes`"},
        {"minus zero", manifest_body(base, {{"bytes", "-0"}}), UNREADABLE + "field `bytes`"},
        {"bytes beyond 64 bits", manifest_body(base, {{"bytes", "18446744073709551616"}}),
         UNREADABLE + "field `bytes`"},
        {"version null", manifest_body(base, {{"version", "null"}}), UNREADABLE + "field `version`"},
        {"digest as number", manifest_body(base, {{"sha256", "1"}}), UNREADABLE + "field `sha256`"},
        {"missing key", manifest_body(base, {{"publishedAt", ""}}), UNREADABLE + "missing field `publishedAt`"},
        {"repeated key", manifest_body(base, {{"version", R"("2.0.0", "version": "9.9.9")"}}),
         UNREADABLE + "key `version` is given twice"},
        {"array of six", "[" + seven.substr(0, seven.rfind(',')) + "]", UNREADABLE + "expected an array of 7"},
        {"array of eight", "[" + seven + ", 8]", UNREADABLE + "expected an array of 7"},
        {"trailing text", manifest_body(base) + " x", UNREADABLE},
        {"two values", manifest_body(base) + manifest_body(base), UNREADABLE},
        {"a string", R"("latest")", UNREADABLE + "expected an object or an array"},
        {"empty body", "", UNREADABLE},
        {"byte-order mark", "\xEF\xBB\xBF" + manifest_body(base), UNREADABLE},
        {"NUL after the value", manifest_body(base) + std::string(1, '\0'), UNREADABLE},
        {"NUL and junk after the value", manifest_body(base) + std::string(1, '\0') + "junk", UNREADABLE},
        {"vertical tab after the value", manifest_body(base) + "\v", UNREADABLE},
        {"unknown key nested 100 deep", nested_in_front(100, manifest_body(base)), ""},
        {"unknown key nested 100,000 deep", nested_in_front(100000, manifest_body(base)),
         UNREADABLE + "nesting deeper than 128 levels"},
        {"object in a field", manifest_body(base, {{"version", R"({"a": 1})"}}), UNREADABLE + "field `version`"},
        {"array in a field", manifest_body(base, {{"bytes", "[1]"}}), UNREADABLE + "field `bytes`"},
        {"repeated key in an unknown value", manifest_body(base, {{"publishedAt", R"("x", "pad": {"a": 1, "a": 2})"}}),
         UNREADABLE + "key `a` is given twice"},
        {"array of 200,000 objects", "[{}" + repeated(", {}", 199999) + "]",
         UNREADABLE + "expected an array of 7 values, found 200000"},
        {"at the size limit", padded(manifest_body(base), MAX_MANIFEST_BYTES), ""},
        {"one byte over the size limit", padded(manifest_body(base), MAX_MANIFEST_BYTES + 1),
         UNREADABLE + "the manifest is larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        auto manifest = check(c.body);
        if (c.expected.empty()) {
            EXPECT_TRUE(manifest) << c.name << ": " << (manifest ? "" : manifest.error());
            continue;
        }
        // Recorded without leaving the test, so that the remaining cases still run, and skipped
        // before error() is asked of a result that has none.
        if (manifest) {
            ADD_FAILURE() << c.name << ": accepted";
            continue;
        }
        // The validation message is complete as it stands. The others may go on with details of
        // the parse, so only their beginning is compared.
        if (c.expected == VALIDATION) EXPECT_EQ(manifest.error(), VALIDATION) << c.name;
        else EXPECT_TRUE(manifest.error().starts_with(c.expected)) << c.name << ": " << manifest.error();
    }
}

// The reply carries the seven keys in field order and each value as read,
// without the keys that were skipped.
TEST_F(ManifestCheck, WritesTheManifestBackInFieldOrder) {
    // Mixed case shows that the digest is carried along as written and not normalised.
    const std::string upper = "ABCDEF" + DIGEST.substr(6);
    // The keys arrive in the reverse of field order, with an unknown one in front. The byte count
    // is the largest 64-bit value, which a detour through a signed or floating-point number would
    // change.
    auto manifest = check(R"({"extra": true, "publishedAt": "2025-01-02 03:04", "bytes": 18446744073709551615,
        "sha256": ")" + upper + R"(", "url": ")" + site.base_url() + R"(a b.run", "platform": ")" +
                          std::string(update_platform()) + R"(", "version": "2.0 beta", "schema": 1})");
    ASSERT_TRUE(manifest) << manifest.error();
    // Compared as text, because the order of the keys is part of what is promised.
    EXPECT_EQ(serialize_update_manifest(*manifest).dump(),
              R"({"schema":1,"version":"2.0 beta","platform":")" + std::string(update_platform()) + R"(","url":")" +
                  site.base_url() + R"(a b.run","sha256":")" + upper +
                  R"(","bytes":18446744073709551615,"publishedAt":"2025-01-02 03:04"})");
    // What the page hands back reads as the same manifest.
    auto again = read_update_manifest(Json::parse(serialize_update_manifest(*manifest).dump()));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(serialize_update_manifest(*again), serialize_update_manifest(*manifest));
}

// A body over the limit is refused while it arrives: the site is not read to
// its end.
TEST_F(ManifestCheck, StopsReadingABodyOverTheLimit) {
    // 64 MiB, far above the limit of 1 MiB, so an early stop stands out clearly from a full read.
    const std::size_t size = 64u << 20;
    // Atomic because the handler writes it on the server's thread while the test reads it on its
    // own.
    std::atomic<std::size_t> sent{0};
    site.route("/downloads/latest.json", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(size, "application/json",
                                      [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          // At most 64 KiB at a time and never more than was asked
                                          // for. Spaces are valid in front of a JSON value, so the
                                          // size is the only reason to stop.
                                          const std::string piece(std::min<std::size_t>(length, 1 << 16), ' ');
                                          // Records the end of the latest piece, whether or not
                                          // the client ever reads it.
                                          sent = offset + piece.size();
                                          return sink.write(piece.data(), piece.size());
                                      });
    });
    auto manifest = fetch_update_manifest(config());
    ASSERT_FALSE(manifest);
    EXPECT_EQ(manifest.error(), UNREADABLE + "the manifest is larger than 1048576 bytes");
    // Half the body is a loose bound on purpose: data already in socket buffers counts as sent
    // although the client has stopped reading.
    EXPECT_LT(sent.load(), size / 2);
}

TEST_F(ManifestCheck, ErrorStatusIsAFailedRequest) {
    for (int status : {404, 500}) {
        // The body is a valid manifest, so the status alone must cause the failure.
        site.serve("/downloads/latest.json", status, manifest_body(site.base_url()));
        auto manifest = fetch_update_manifest(config());
        ASSERT_FALSE(manifest);
        EXPECT_EQ(manifest.error(), REQUEST + "the server answered with HTTP status " + std::to_string(status));
    }
}

TEST_F(ManifestCheck, RedirectsAreNotFollowed) {
    site.route("/downloads/latest.json", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(site.base_url() + "other.json");
    });
    // The target holds a valid manifest, so a client that followed the redirect would succeed and
    // the test would notice.
    site.serve("/downloads/other.json", 200, manifest_body(site.base_url()));
    auto manifest = fetch_update_manifest(config());
    ASSERT_FALSE(manifest);
    EXPECT_EQ(manifest.error(), REQUEST + "the server answered with HTTP status 302; redirects are not followed");
    // One request in all: the redirect was answered and its target never asked for.
    EXPECT_EQ(site.requests(), 1);
}

// A certificate from an authority the client does not trust, or one for
// another host name, ends the exchange before any request is sent.
TEST_F(ManifestCheck, RefusesCertificatesItCannotVerify) {
    TestAuthority stranger(folder.path(), "stranger");
    // Right address, unknown issuer; the next site is the reverse, with a known issuer and a name
    // that is not the address being contacted. Each certificate has a single fault, so neither
    // check can stand in for the other.
    TestSite untrusted(stranger.issue("untrusted", "IP:127.0.0.1"));
    TestSite other_host(authority.issue("other-host", "DNS:other.test"));
    // Pointers, because a braced list would copy the sites themselves.
    for (TestSite* server : {&untrusted, &other_host}) {
        server->serve("/downloads/latest.json", 200, manifest_body(server->base_url()));
        // Each site gets a configuration with its own address, so the client really reaches it and
        // the refusal comes from the certificate.
        auto manifest = fetch_update_manifest(config_for(*server));
        ASSERT_FALSE(manifest);
        EXPECT_TRUE(manifest.error().starts_with(REQUEST)) << manifest.error();
        EXPECT_EQ(server->requests(), 0);
    }
}

TEST_F(ManifestCheck, RefusedConnectionIsAFailedRequest) {
    auto unreachable = config();
    // Only the address changes; the rest of the configuration is the one that works in the other
    // tests.
    unreachable.base_url = "https://127.0.0.1:" + std::to_string(closed_port()) + "/downloads/";
    auto manifest = fetch_update_manifest(unreachable);
    ASSERT_FALSE(manifest);
    EXPECT_TRUE(manifest.error().starts_with(REQUEST)) << manifest.error();
}

// Silent before the head: the request failed. Head in time but the body
// unfinished at the time-out: the manifest is unreadable.
TEST_F(ManifestCheck, TimeOutBeforeTheHeadOrDuringTheBody) {
    // The handler blocks before it returns, so not even the status line is sent.
    site.route("/downloads/latest.json", [&](const httplib::Request&, httplib::Response&) { site.hold(); });
    auto silent = fetch_update_manifest(config());
    ASSERT_FALSE(silent);
    EXPECT_TRUE(silent.error().starts_with(REQUEST)) << silent.error();

    const std::string body = manifest_body(site.base_url());
    // Takes the place of the silent handler at the same address.
    site.route("/downloads/latest.json", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(body.size(), "application/json",
                                      [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          // Ten bytes get the head and the start of the object to
                                          // the client, and the rest never follows. The failure
                                          // then counts as an unreadable manifest, no longer as a
                                          // failed request.
                                          if (offset == 0) return sink.write(body.data(), 10);
                                          site.hold();
                                          return false;
                                      });
    });
    auto stalled = fetch_update_manifest(config());
    ASSERT_FALSE(stalled);
    EXPECT_TRUE(stalled.error().starts_with(UNREADABLE)) << stalled.error();
}

// The parsed argument form: objects and arrays as above, and integers only
// as unsigned JSON integers.
TEST(UpdateManifestValue, ReadsObjectsAndArrays) {
    // Reading checks only the presence and type of each field. "u" is no URL of the site and "s"
    // no digest, yet both are accepted here; validation is a separate step.
    const Json object = Json::parse(R"({"schema": 1, "version": "v", "platform": "p", "url": "u", "sha256": "s",
                                        "bytes": 5, "publishedAt": "t", "other": null})");
    auto from_object = read_update_manifest(object);
    ASSERT_TRUE(from_object) << from_object.error();
    EXPECT_EQ(from_object->bytes, 5u);
    EXPECT_EQ(from_object->publishedAt, "t");
    // In an array the position decides the field, so the same values in field order must give the
    // same manifest as the object.
    auto from_array = read_update_manifest(Json::parse(R"([1, "v", "p", "u", "s", 5, "t"])"));
    ASSERT_TRUE(from_array) << from_array.error();
    EXPECT_EQ(serialize_update_manifest(*from_array), serialize_update_manifest(*from_object));
    // 5.0 and -0 equal whole numbers but are not parsed as unsigned integers, so they are refused
    // like the array of six, the null field and the bare values.
    for (const char* refused : {R"([1, "v", "p", "u", "s", 5])", R"([1, "v", "p", "u", "s", 5.0, "t"])",
                                R"([-0, "v", "p", "u", "s", 5, "t"])", R"([1, "v", "p", "u", null, 5, "t"])", "null",
                                "true", "7"})
        EXPECT_FALSE(read_update_manifest(Json::parse(refused))) << refused;
}
