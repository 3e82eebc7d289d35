#pragma once
// What a content reader made of a content, down to the bits of every number,
// so that two readers can be held to the same reading.
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "ContentStream.h"

namespace quorvel::test {

struct ContentReadRecord {
    std::string operators;  // "cm(6:72,0,0,72,0,0,)Do(1:/X,)" (numbers as written shortest)
    std::size_t operator_count = 0;
    ContentReadEnd end = ContentReadEnd::Complete;
    bool between_operations = false;
    std::uint64_t bytes_read = 0;
    std::size_t peak = 0;

    bool operator==(const ContentReadRecord&) const = default;
};

// How the content is handed over and cut short.
struct ContentReadSettings {
    std::size_t chunk = CONTENT_WINDOW;  // bytes a write
    std::uint64_t byte_limit = std::numeric_limits<std::uint64_t>::max();
    std::size_t stop_after = std::numeric_limits<std::size_t>::max();    // operators before the handler says stop
    std::size_t cancel_after = std::numeric_limits<std::size_t>::max();  // operators before the cancel flag is set
};

inline void append_operand_text(const ContentOperand& operand, std::string& out) {
    if (auto* number = std::get_if<double>(&operand)) {
        char text[64];
        out.append(text, std::to_chars(text, text + sizeof text, *number).ptr);
    } else if (auto* name = std::get_if<std::string>(&operand)) {
        for (unsigned char c : *name) {
            if (c >= 33 && c < 127 && c != '\\') {
                out += static_cast<char>(c);
            } else {
                static const char digits[] = "0123456789abcdef";
                out += {'\\', digits[c >> 4], digits[c & 15]};
            }
        }
    } else {
        out += '_';
    }
    out += ',';
}

// Reads `content` with a reader of type Reader (the engine's, or the one built
// on the object model's tokenizer), as the engine feeds one: in writes of
// `chunk` bytes until the read ends, then closed.
template <class Reader>
ContentReadRecord read_content_with(std::string_view content, const ContentReadSettings& settings = {}) {
    ContentReadRecord record;
    std::atomic<bool> cancel = false;
    Reader reader(
        [&](const ContentOperator& op) {
            std::string& out = record.operators;
            out += op.op;
            out += '(' + std::to_string(op.operand_count) + ':';
            for (const ContentOperand& operand : op.operands) append_operand_text(operand, out);
            out += ')';
            const std::size_t handled = ++record.operator_count;
            if (handled >= settings.cancel_after) cancel = true;
            return handled < settings.stop_after;
        },
        settings.byte_limit, &cancel);
    for (std::size_t at = 0; at < content.size() && !reader.ended(); at += settings.chunk)
        write_content(content.substr(at, settings.chunk), reader);
    record.end = reader.ended() ? *reader.ended() : reader.close();
    record.between_operations = reader.between_operations();
    record.bytes_read = reader.bytes_read();
    record.peak = reader.peak_buffered();
    return record;
}

}  // namespace quorvel::test
