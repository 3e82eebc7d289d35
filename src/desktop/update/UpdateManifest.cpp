#include "UpdateManifest.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <set>
#include <utility>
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

// The value of each field in field order, or none when its key is missing.
using Slots = std::array<const Json*, FIELDS.size()>;

Result<UpdateManifest> read_slots(const Slots& slots) {
    UpdateManifest manifest;
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
        if (!slots[i]) return fail("missing field `" + std::string(FIELDS[i]) + "`");
        if (auto read = read_field(manifest, i, *slots[i]); !read) return fail(read.error());
    }
    return manifest;
}

std::string wrong_array_size(std::size_t size) {
    return "expected an array of 7 values, found " + std::to_string(size);
}

std::string not_a_manifest(const Json& value) { return "expected an object or an array of 7 values, " + found(value); }

// Deeper nesting than this is refused; a manifest is one flat object or array.
constexpr std::size_t MAX_DEPTH = 128;

// Reads a fetched body as it is parsed, keeping only what the manifest needs:
// the values of the seven fields, the number of values of an array form, and
// the keys of each open object to find one given twice. Everything else,
// whatever its size or shape, is passed over without being built, so the
// time and memory it takes grow with the body's length alone.
struct ManifestReader : nlohmann::json_sax<Json> {
    enum class Top { None, Object, Array, Scalar };
    Top top = Top::None;
    Json scalar;
    std::array<std::optional<Json>, FIELDS.size()> fields;
    std::size_t elements = 0;
    std::string repeated;
    std::string error;

    // One entry per open object or array; the keys only for objects.
    struct Open {
        bool object;
        std::set<std::string, std::less<>> keys;
    };
    std::vector<Open> open;
    // The field whose value comes next, when the manifest's own object has
    // just named one of the seven keys.
    std::optional<std::size_t> field;

    // Where the value that comes next belongs: the top, one of the fields, or
    // nowhere (a value inside another, beyond the seventh of an array, or
    // under a key that is not one of the seven). Moves on to the next place.
    Json* next_place() {
        if (open.empty()) {
            top = Top::Scalar;
            return &scalar;
        }
        if (open.size() > 1) return nullptr;
        const std::optional<std::size_t> index = open.back().object ? std::exchange(field, std::nullopt)
                                                                    : std::optional(elements++);
        if (!index || *index >= fields.size() || fields[*index]) return nullptr;
        return &fields[*index].emplace();
    }
    // An object or array in a field's place stands there as an empty one,
    // which reads as "found object" or "found array".
    bool take(Json value) {
        if (Json* place = next_place()) *place = std::move(value);
        return true;
    }
    bool enter(bool object) {
        if (open.empty()) top = object ? Top::Object : Top::Array;
        else take(object ? Json::object() : Json::array());
        if (open.size() == MAX_DEPTH) {
            error = "nesting deeper than " + std::to_string(MAX_DEPTH) + " levels";
            return false;
        }
        open.push_back({object, {}});
        return true;
    }

    bool null() override { return take(nullptr); }
    bool boolean(bool value) override { return take(value); }
    bool number_integer(number_integer_t value) override { return take(value); }
    bool number_unsigned(number_unsigned_t value) override { return take(value); }
    bool number_float(number_float_t value, const string_t&) override { return take(value); }
    // Only the fields' texts are copied; the others may be long.
    bool string(string_t& value) override {
        if (Json* place = next_place()) *place = std::move(value);
        return true;
    }
    bool binary(binary_t&) override { return take(nullptr); }
    bool start_object(std::size_t) override { return enter(true); }
    bool key(string_t& name) override {
        auto& keys = open.back().keys;
        if (keys.contains(name)) {
            if (repeated.empty()) repeated = name;
        } else {
            keys.insert(name);
        }
        if (open.size() == 1) {
            auto known = std::ranges::find(FIELDS, std::string_view(name));
            field = known == FIELDS.end() ? std::nullopt : std::optional(std::size_t(known - FIELDS.begin()));
        }
        return true;
    }
    bool end_object() override { return open.pop_back(), true; }
    bool start_array(std::size_t) override { return enter(false); }
    bool end_array() override { return open.pop_back(), true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error = e.what();
        return false;
    }
};

}  // namespace

Result<void> within_manifest_limit(std::size_t bytes) {
    if (bytes > MAX_MANIFEST_BYTES)
        return fail("the manifest is larger than " + std::to_string(MAX_MANIFEST_BYTES) + " bytes");
    return {};
}

Result<UpdateManifest> read_update_manifest(const Json& value) {
    Slots slots{};
    if (value.is_object()) {
        for (std::size_t i = 0; i < FIELDS.size(); ++i)
            if (auto entry = value.find(FIELDS[i]); entry != value.end()) slots[i] = &*entry;
        return read_slots(slots);
    }
    if (value.is_array()) {
        if (value.size() != FIELDS.size()) return fail(wrong_array_size(value.size()));
        for (std::size_t i = 0; i < FIELDS.size(); ++i) slots[i] = &value[i];
        return read_slots(slots);
    }
    return fail(not_a_manifest(value));
}

Result<UpdateManifest> parse_update_manifest(std::string_view body) {
    if (auto within = within_manifest_limit(body.size()); !within) return fail(within.error());
    // The JSON reader would pass over a byte-order mark, and would take a NUL
    // byte for the end of the text; the manifest is the value alone, followed
    // by nothing but white space.
    if (body.starts_with("\xEF\xBB\xBF")) return fail("unexpected byte-order mark before the value");
    if (auto nul = body.find('\0'); nul != std::string_view::npos)
        return fail("unexpected NUL byte at offset " + std::to_string(nul));
    ManifestReader reader;
    bool parsed = false;
    try {
        parsed = Json::sax_parse(body.begin(), body.end(), &reader, Json::input_format_t::json, true);
    } catch (const Json::exception& e) {
        return fail(e.what());
    }
    if (!parsed) return fail(reader.error);
    if (!reader.repeated.empty()) return fail("key `" + reader.repeated + "` is given twice");
    if (reader.top == ManifestReader::Top::Scalar) return fail(not_a_manifest(reader.scalar));
    if (reader.top == ManifestReader::Top::Array && reader.elements != FIELDS.size())
        return fail(wrong_array_size(reader.elements));
    Slots slots{};
    for (std::size_t i = 0; i < FIELDS.size(); ++i) slots[i] = reader.fields[i] ? &*reader.fields[i] : nullptr;
    return read_slots(slots);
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
