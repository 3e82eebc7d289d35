/*
 * Turns a command's JSON arguments into C++ values and refuses those of the wrong type or range.
 * There are two layers: the `_value` functions check a bare JSON value and give a reason, and the
 * `read_` functions pass them to read_required or read_optional, which look up the key and wrap
 * the reason with argument_error. Readers of lists and maps call the element readers and put the
 * position or key in front of their reason, so a message grows from the inside out. No state is
 * kept between calls.
 */
#include "CommandArguments.h"

#include <charconv>
#include <limits>

namespace quorvel::desktop {

namespace {

// Names the JSON type alone; the refused value itself does not appear in the message.
std::string found(const Json& value) { return std::string("found ") + value.type_name(); }

std::string expected(std::string_view what, const Json& value) {
    return "expected " + std::string(what) + ", " + found(value);
}

// Reads every element with `read`; the first failure names its position.
template <class T, class Read>
Result<std::vector<T>> list_value(const Json& value, std::string_view what, Read read) {
    // An empty list is accepted and gives an empty vector; a reader that needs at least one
    // element has to check for that itself.
    if (!value.is_array()) return fail(expected(what, value));
    std::vector<T> items;
    items.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto item = read(value[i]);
        // Nested lists stack their positions: [[1,2],[3,"x"]] read by page_lists_value fails with
        // "element 1: element 1: expected an integer from 0 to 4294967295, found string".
        if (!item) return fail("element " + std::to_string(i) + ": " + item.error());
        items.push_back(std::move(*item));
    }
    return items;
}

}  // namespace

std::string argument_error(const CommandArguments& args, std::string_view key, std::string_view reason) {
    return "invalid argument `" + std::string(key) + "` of command `" + std::string(args.command) +
           "`: " + std::string(reason);
}

// An absent key is a success holding a null pointer, which lets read_optional give none and
// read_required fail. A key set to JSON null gives a pointer to that null instead. The pointer
// leads into the payload and is valid only as long as the payload is.
Result<const Json*> argument_value(const CommandArguments& args, std::string_view key) {
    if (!args.payload)
        return fail(argument_error(args, key, "the call used a bytes payload instead of a JSON object"));
    if (!args.payload->is_object())
        return fail(argument_error(args, key, "the arguments are not a JSON object"));
    auto entry = args.payload->find(key);
    if (entry == args.payload->end()) return nullptr;
    return &*entry;
}

Result<std::string> text_value(const Json& value) {
    if (!value.is_string()) return fail(expected("a string", value));
    return value.get<std::string>();
}

Result<std::string> path_text_value(const Json& value) {
    auto text = text_value(value);
    // A failed read is passed on unchanged; the search runs only when there is a text.
    if (text && text->find('\0') != std::string::npos) return fail("a path must not contain a NUL character");
    return text;
}

Result<bool> boolean_value(const Json& value) {
    if (!value.is_boolean()) return fail(expected("a boolean", value));
    return value.get<bool>();
}

Result<std::uint64_t> unsigned_value(const Json& value, std::uint64_t max) {
    const std::string what = "an integer from 0 to " + std::to_string(max);
    std::uint64_t number = 0;
    // This test has to come first, because is_number_integer is true for unsigned values too. Read
    // as signed, 18446744073709551615 would come out as -1 and be reported as negative.
    if (value.is_number_unsigned()) {
        number = value.get<std::uint64_t>();
    } else if (value.is_number_integer()) {
        auto signed_number = value.get<std::int64_t>();
        // Refused before the cast below, which would turn -1 into the largest 64-bit value.
        if (signed_number < 0) return fail("expected " + what + ", found " + std::to_string(signed_number));
        number = static_cast<std::uint64_t>(signed_number);
    } else {
        // 80.0 and 1e2 are floating numbers in JSON and are refused like any fraction.
        return fail(expected(what, value));
    }
    // One upper limit serves both branches, since the number is non-negative by now.
    if (number > max) return fail("expected " + what + ", found " + std::to_string(number));
    return number;
}

Result<std::uint32_t> u32_value(const Json& value) {
    auto number = unsigned_value(value, std::numeric_limits<std::uint32_t>::max());
    if (!number) return fail(number.error());
    // The cast loses nothing, as the limit passed above is the largest 32-bit value.
    return static_cast<std::uint32_t>(*number);
}

Result<double> number_value(const Json& value) {
    if (!value.is_number()) return fail(expected("a number", value));
    // Integers are accepted as well as fractions; those beyond 2^53 may be rounded to the nearest
    // double.
    return value.get<double>();
}

Result<std::vector<std::string>> text_list_value(const Json& value) {
    return list_value<std::string>(value, "a list of strings", text_value);
}

Result<std::vector<std::string>> path_list_value(const Json& value) {
    // Differs from text_list_value in the element reader alone, so a NUL in any path refuses the
    // whole list.
    return list_value<std::string>(value, "a list of strings", path_text_value);
}

Result<std::vector<std::uint32_t>> page_list_value(const Json& value) {
    return list_value<std::uint32_t>(value, "a list of page numbers", u32_value);
}

Result<std::vector<std::vector<std::uint32_t>>> page_lists_value(const Json& value) {
    return list_value<std::vector<std::uint32_t>>(value, "a list of page lists", page_list_value);
}

Result<std::map<std::string, std::string>> text_map_value(const Json& value) {
    if (!value.is_object()) return fail(expected("a map of strings", value));
    std::map<std::string, std::string> map;
    for (const auto& [key, item] : value.items()) {
        auto text = text_value(item);
        // One value that is not a string refuses the whole map, and the reason names its key.
        if (!text) return fail("value of " + key + ": " + text.error());
        map[key] = std::move(*text);
    }
    return map;
}

Result<std::map<std::uint32_t, std::int32_t>> rotations_value(const Json& value) {
    if (!value.is_object()) return fail(expected("a map of page rotations", value));
    std::map<std::uint32_t, std::int32_t> map;
    for (const auto& [key, item] : value.items()) {
        std::uint32_t page = 0;
        auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), page);
        // from_chars stops at the first character that is not a digit, so "12a" would pass as 12
        // without the check of `end`. It takes neither a sign nor leading spaces for an unsigned
        // number, and 4294967296 fails as out of range. Leading zeros are allowed: "07" and "7"
        // are the same page, and the one visited last wins.
        if (key.empty() || error != std::errc() || end != key.data() + key.size() || key[0] == '+')
            return fail("the key " + key + " is not a page number");
        if (!item.is_number_integer())
            return fail("value of " + key + ": " + expected("a signed 32-bit integer", item));
        // The two storage forms need separate comparisons, as a mixed one would convert negatives
        // to huge unsigned numbers. This rests on the JSON parser storing non-negative integers as
        // unsigned: 2147483648 is refused by the first test, and -2147483648 just passes the
        // second.
        if (item.is_number_unsigned() ? item.get<std::uint64_t>() > std::numeric_limits<std::int32_t>::max()
                                      : item.get<std::int64_t>() < std::numeric_limits<std::int32_t>::min())
            return fail("value of " + key + ": out of the signed 32-bit range");
        map[page] = static_cast<std::int32_t>(item.get<std::int64_t>());
    }
    return map;
}

Result<std::string> read_text(const CommandArguments& args, std::string_view key) {
    // In the required readers a JSON null is not treated as absent: it reaches the value reader,
    // which refuses it by type.
    return read_required<std::string>(args, key, text_value);
}

Result<std::optional<std::string>> read_optional_text(const CommandArguments& args, std::string_view key) {
    return read_optional<std::string>(args, key, text_value);
}

Result<std::string> read_path(const CommandArguments& args, std::string_view key) {
    return read_required<std::string>(args, key, path_text_value);
}

Result<std::optional<std::string>> read_optional_path(const CommandArguments& args, std::string_view key) {
    return read_optional<std::string>(args, key, path_text_value);
}

Result<bool> read_boolean(const CommandArguments& args, std::string_view key) {
    return read_required<bool>(args, key, boolean_value);
}

Result<std::uint32_t> read_u32(const CommandArguments& args, std::string_view key) {
    return read_required<std::uint32_t>(args, key, u32_value);
}

Result<std::optional<std::uint64_t>> read_optional_count(const CommandArguments& args, std::string_view key) {
    // The lambda supplies the limit, because read_optional calls its reader with the value alone.
    return read_optional<std::uint64_t>(
        args, key, [](const Json& value) { return unsigned_value(value, std::numeric_limits<std::uint64_t>::max()); });
}

Result<double> read_number(const CommandArguments& args, std::string_view key) {
    return read_required<double>(args, key, number_value);
}

Result<std::vector<std::string>> read_text_list(const CommandArguments& args, std::string_view key) {
    return read_required<std::vector<std::string>>(args, key, text_list_value);
}

Result<std::vector<std::string>> read_path_list(const CommandArguments& args, std::string_view key) {
    return read_required<std::vector<std::string>>(args, key, path_list_value);
}

Result<std::vector<std::uint32_t>> read_page_list(const CommandArguments& args, std::string_view key) {
    return read_required<std::vector<std::uint32_t>>(args, key, page_list_value);
}

Result<std::vector<std::vector<std::uint32_t>>> read_page_lists(const CommandArguments& args, std::string_view key) {
    return read_required<std::vector<std::vector<std::uint32_t>>>(args, key, page_lists_value);
}

Result<std::optional<std::map<std::string, std::string>>> read_optional_text_map(const CommandArguments& args,
                                                                                  std::string_view key) {
    // An absent key gives none and {} gives an empty map. password_for treats the two alike, as
    // neither holds an entry for the input.
    return read_optional<std::map<std::string, std::string>>(args, key, text_map_value);
}

Result<std::optional<std::map<std::uint32_t, std::int32_t>>> read_optional_rotations(const CommandArguments& args,
                                                                                     std::string_view key) {
    return read_optional<std::map<std::uint32_t, std::int32_t>>(args, key, rotations_value);
}

}  // namespace quorvel::desktop
