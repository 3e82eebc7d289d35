#pragma once
// Reading a command's arguments from its JSON object, one kind per reader.
// Every failure names the key and the command, followed by the reason.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Result.h"
#include "Shell.h"

// In a command body: stores the read argument in `target`, or returns the
// reading failure from the body.
#define QUORVEL_READ_INTO(target, read)                                           \
    if (auto argument_read_ = (read); !argument_read_)                            \
        return ::quorvel::fail(argument_read_.error());                           \
    else                                                                          \
        (target) = std::move(*argument_read_)

namespace quorvel::desktop {

// The arguments of one request. `payload` is empty for a raw byte payload.
struct CommandArguments {
    std::string_view command;
    const std::optional<Json>& payload;
};

// "invalid argument `key` of command `name`: reason"
std::string argument_error(const CommandArguments& args, std::string_view key, std::string_view reason);

// The value under `key`, or null when it is absent; fails for a byte payload.
Result<const Json*> argument_value(const CommandArguments& args, std::string_view key);

// Reads the value under `key` with `read`, which gives a reason on failure;
// absent or null reads as none.
template <class T, class Read>
Result<std::optional<T>> read_optional(const CommandArguments& args, std::string_view key, Read read) {
    auto value = argument_value(args, key);
    if (!value) return fail(value.error());
    if (*value == nullptr || (*value)->is_null()) return std::optional<T>();
    Result<T> read_value = read(**value);
    if (!read_value) return fail(argument_error(args, key, read_value.error()));
    return std::optional<T>(std::move(*read_value));
}

template <class T, class Read>
Result<T> read_required(const CommandArguments& args, std::string_view key, Read read) {
    auto value = argument_value(args, key);
    if (!value) return fail(value.error());
    if (*value == nullptr) return fail(argument_error(args, key, "missing required key " + std::string(key)));
    Result<T> read_value = read(**value);
    if (!read_value) return fail(argument_error(args, key, read_value.error()));
    return read_value;
}

// Readers of single JSON values; each failure is a reason without the key.
Result<std::string> text_value(const Json& value);
// A text that names a file: refused when it holds a NUL character, which the
// system would take as its end.
Result<std::string> path_text_value(const Json& value);
Result<bool> boolean_value(const Json& value);
// A JSON integer from 0 to `max`; fractions, exponents and negatives refused.
Result<std::uint64_t> unsigned_value(const Json& value, std::uint64_t max);
Result<std::uint32_t> u32_value(const Json& value);
Result<double> number_value(const Json& value);
Result<std::vector<std::string>> text_list_value(const Json& value);
Result<std::vector<std::string>> path_list_value(const Json& value);
Result<std::vector<std::uint32_t>> page_list_value(const Json& value);
Result<std::vector<std::vector<std::uint32_t>>> page_lists_value(const Json& value);
Result<std::map<std::string, std::string>> text_map_value(const Json& value);
// Keys are page numbers in decimal, values signed 32-bit degrees.
Result<std::map<std::uint32_t, std::int32_t>> rotations_value(const Json& value);

// The argument kinds of the command table.
Result<std::string> read_text(const CommandArguments& args, std::string_view key);
Result<std::optional<std::string>> read_optional_text(const CommandArguments& args, std::string_view key);
Result<std::string> read_path(const CommandArguments& args, std::string_view key);
Result<std::optional<std::string>> read_optional_path(const CommandArguments& args, std::string_view key);
Result<bool> read_boolean(const CommandArguments& args, std::string_view key);
Result<std::uint32_t> read_u32(const CommandArguments& args, std::string_view key);
Result<std::optional<std::uint64_t>> read_optional_count(const CommandArguments& args, std::string_view key);
Result<double> read_number(const CommandArguments& args, std::string_view key);
Result<std::vector<std::string>> read_text_list(const CommandArguments& args, std::string_view key);
Result<std::vector<std::string>> read_path_list(const CommandArguments& args, std::string_view key);
Result<std::vector<std::uint32_t>> read_page_list(const CommandArguments& args, std::string_view key);
Result<std::vector<std::vector<std::uint32_t>>> read_page_lists(const CommandArguments& args, std::string_view key);
Result<std::optional<std::map<std::string, std::string>>> read_optional_text_map(const CommandArguments& args,
                                                                                  std::string_view key);
Result<std::optional<std::map<std::uint32_t, std::int32_t>>> read_optional_rotations(const CommandArguments& args,
                                                                                     std::string_view key);

}  // namespace quorvel::desktop
