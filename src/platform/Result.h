#pragma once
// Every fallible operation in Quorvel answers either its value or an error text.
// Where the kind of failure matters to a caller the text reads "code|message".
#include <expected>
#include <string>

namespace quorvel {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// The part a user reads: everything after the last '|', or the whole text.
inline std::string message_part(const std::string& error) {
    auto bar = error.rfind('|');
    return bar == std::string::npos ? error : error.substr(bar + 1);
}

}  // namespace quorvel
