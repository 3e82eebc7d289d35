#pragma once
// The update manifest "latest.json": its record, reading from JSON (object or
// seven-value array), writing in field order, and the rule a manifest must
// pass before it is shown or used.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Result.h"
#include "Shell.h"

namespace quorvel::desktop {

struct UpdateManifest {
    std::uint32_t schema = 0;
    std::string version;
    std::string platform;
    std::string url;
    std::string sha256;
    std::uint64_t bytes = 0;
    std::string publishedAt;
};

// An already parsed value, such as the `manifest` argument of a command.
// Integers must be JSON integers in range written without sign, fraction or
// exponent; the five texts must be strings; keys other than the seven are
// skipped.
Result<UpdateManifest> read_update_manifest(const Json& value);

// The largest body read as a manifest, which is a small document.
inline constexpr std::size_t MAX_MANIFEST_BYTES = 1 << 20;

// Fails when a body of `bytes` is too large to be read as a manifest.
Result<void> within_manifest_limit(std::size_t bytes);

// A fetched body: the same rules, and besides a key given twice or anything
// but whitespace after the value is a reading error.
Result<UpdateManifest> parse_update_manifest(std::string_view body);

// The seven keys in field order.
Json serialize_update_manifest(const UpdateManifest& manifest);

// Schema 1, this build's platform, a digest of 64 hexadecimal digits and an
// installer address that begins with the site's base address.
bool is_valid_manifest(const UpdateManifest& manifest, std::string_view base_url);

}  // namespace quorvel::desktop
