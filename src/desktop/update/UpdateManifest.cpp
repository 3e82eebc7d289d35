#include "UpdateManifest.h"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <vector>

#include "UpdateSite.h"

namespace quorvel::desktop {

namespace {

constexpr std::array<std::string_view, 7> FIELDS = {"schema", "version", "platform", "url",
                                                    "sha256", "bytes",   "publishedAt"};

std::string found(const Json& value) {
    // A signed integer in the parsed value was written with a minus sign, -0 included.
    if (value.is_number_integer() && !value.is_number_unsigned()) return "found a negative number";
    if (value.is_number()) return "found " + value.dump();
    return std::string("found ") + value.type_name();
}

// Only a JSON integer without a sign: -0, 1.0 and 1e0 are refused like any
// negative or fractional number, and a number beyond 64 bits reads as a
// floating one.
Result<std::uint64_t> integer_field(const Json& value, std::string_view key, std::uint64_t max) {
    const std::string expected = "field `" + std::string(key) + "`: expected an integer from 0 to " +
                                 std::to_string(max) + ", ";
    if (!value.is_number_unsigned()) return fail(expected + found(value));
    auto number = value.get<std::uint64_t>();
    if (number > max) return fail(expected + found(value));
    return number;
}

Result<std::string> text_field(const Json& value, std::string_view key) {
    if (!value.is_string()) return fail("field `" + std::string(key) + "`: expected a string, " + found(value));
    return value.get<std::string>();
}

Result<void> read_field(UpdateManifest& manifest, std::size_t index, const Json& value) {
    const std::string_view key = FIELDS[index];
    auto store_text = [&](std::string& target) -> Result<void> {
        auto text = text_field(value, key);
        if (!text) return fail(text.error());
        target = std::move(*text);
        return {};
    };
    switch (index) {
        case 0: {
            auto schema = integer_field(value, key, std::numeric_limits<std::uint32_t>::max());
            if (!schema) return fail(schema.error());
            manifest.schema = static_cast<std::uint32_t>(*schema);
            return {};
        }
        case 1: return store_text(manifest.version);
        case 2: return store_text(manifest.platform);
        case 3: return store_text(manifest.url);
        case 4: return store_text(manifest.sha256);
        case 5: {
            auto bytes = integer_field(value, key, std::numeric_limits<std::uint64_t>::max());
            if (!bytes) return fail(bytes.error());
            manifest.bytes = *bytes;
            return {};
        }
        default: return store_text(manifest.publishedAt);
    }
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

Result<UpdateManifest> read_update_manifest(const Json& value) {
    UpdateManifest manifest;
    if (value.is_object()) {
        for (std::size_t i = 0; i < FIELDS.size(); ++i) {
            auto entry = value.find(FIELDS[i]);
            if (entry == value.end()) return fail("missing field `" + std::string(FIELDS[i]) + "`");
            if (auto read = read_field(manifest, i, *entry); !read) return fail(read.error());
        }
        return manifest;
    }
    if (value.is_array()) {
        if (value.size() != FIELDS.size())
            return fail("expected an array of 7 values, found " + std::to_string(value.size()));
        for (std::size_t i = 0; i < FIELDS.size(); ++i)
            if (auto read = read_field(manifest, i, value[i]); !read) return fail(read.error());
        return manifest;
    }
    return fail("expected an object or an array of 7 values, " + found(value));
}

Result<UpdateManifest> parse_update_manifest(std::string_view body) {
    // The JSON reader would pass over a byte-order mark; the manifest is the
    // value alone.
    if (body.starts_with("\xEF\xBB\xBF")) return fail("unexpected byte-order mark before the value");
    // Keys seen so far in each object that is open; the reader itself lets a
    // repeated key overwrite the first.
    std::vector<std::set<std::string>> open_objects;
    std::string repeated;
    auto watch_keys = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) {
            open_objects.emplace_back();
        } else if (event == Json::parse_event_t::object_end) {
            if (!open_objects.empty()) open_objects.pop_back();
        } else if (event == Json::parse_event_t::key && !open_objects.empty() && repeated.empty()) {
            const auto& key = parsed.get_ref<const std::string&>();
            if (!open_objects.back().insert(key).second) repeated = key;
        }
        return true;
    };
    Json value;
    try {
        value = Json::parse(body.begin(), body.end(), watch_keys);
    } catch (const Json::exception& e) {
        return fail(e.what());
    }
    if (!repeated.empty()) return fail("key `" + repeated + "` is given twice");
    return read_update_manifest(value);
}

Json serialize_update_manifest(const UpdateManifest& manifest) {
    Json json = Json::object();
    json["schema"] = manifest.schema;
    json["version"] = manifest.version;
    json["platform"] = manifest.platform;
    json["url"] = manifest.url;
    json["sha256"] = manifest.sha256;
    json["bytes"] = manifest.bytes;
    json["publishedAt"] = manifest.publishedAt;
    return json;
}

bool is_valid_manifest(const UpdateManifest& manifest, std::string_view base_url) {
    return manifest.schema == 1 && manifest.platform == update_platform() && manifest.sha256.size() == 64 &&
           std::ranges::all_of(manifest.sha256, is_hex_digit) && begins_with_base(manifest.url, base_url);
}

}  // namespace quorvel::desktop
