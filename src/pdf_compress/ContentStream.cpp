#include "ContentStream.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <exception>

namespace quorvel {

Result<std::string> encode_content(const std::vector<ContentOperation>& operations) {
    std::string out;
    try {
        for (const auto& operation : operations) {
            for (QPDFObjectHandle operand : operation.operands) out += operand.unparse() + " ";
            out += operation.op + "\n";
        }
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return out;
}

QPDFObjectHandle single_real(double value) {
    return QPDFObjectHandle::newReal(static_cast<double>(static_cast<float>(value)));
}

}  // namespace quorvel

namespace quorvel {

namespace {

// Thrown into the decoding pipeline to end it once the read has ended.
struct ReadEnded : std::exception {
    const char* what() const noexcept override { return "content read ended"; }
};

// The scanner below reads tokens exactly as the object model's tokenizer
// does, bad tokens and the ends it reports included, so that the operators
// and the way a read ends are what that tokenizer would give. It is built
// for speed: one pass over the bytes, a table lookup a byte, and nothing
// allocated but the operands handed on.

enum : unsigned char {
    DELIMITER = 1,     // ends a name, number or word
    SPACE = 2,         // skipped between tokens by the tokenizer
    READER_SPACE = 4,  // skipped by the reader itself: the same but for \v
    HEX = 8,
    LETTER = 16,  // a-z, A-Z and '*', as operators are spelled
};

constexpr std::array<unsigned char, 256> CLASSES = [] {
    std::array<unsigned char, 256> classes{};
    for (unsigned char c : std::string_view("()<>[]{}/%", 10)) classes[c] |= DELIMITER;
    for (unsigned char c : std::string_view(" \n\r\t\f\v\0", 7)) classes[c] |= DELIMITER | SPACE;
    for (unsigned char c : std::string_view(" \n\r\t\f\0", 6)) classes[c] |= READER_SPACE;
    for (int c = '0'; c <= '9'; ++c) classes[c] |= HEX;
    for (int c = 'a'; c <= 'f'; ++c) classes[c] |= HEX;
    for (int c = 'A'; c <= 'F'; ++c) classes[c] |= HEX;
    for (int c = 'a'; c <= 'z'; ++c) classes[c] |= LETTER;
    for (int c = 'A'; c <= 'Z'; ++c) classes[c] |= LETTER;
    classes['*'] |= LETTER;
    return classes;
}();

inline bool is(char c, unsigned char kind) { return CLASSES[static_cast<unsigned char>(c)] & kind; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char* find_eol(const char* from, const char* to) {
    for (; from < to; ++from)
        if (*from == '\n' || *from == '\r') return from;
    return nullptr;
}

enum class TokenKind : unsigned char {
    Bad,
    End,    // nothing but white space and comments up to the end of the input
    Open,   // [ << {
    Close,  // ] >> }
    Number,
    Name,
    Word,
    Other,  // strings, true, false, null
};

// A token from `begin` up to `end`: where the tokenizer leaves its input
// after reading it (before the delimiter that ended a name, number or word).
struct Token {
    TokenKind kind;
    std::size_t begin;
    std::size_t end;
    // A number's digits without its point, and how many follow the point.
    std::uint64_t mantissa = 0;
    std::size_t digits = 0;
    std::size_t fraction = 0;
};

// A name is bad when one of its escapes is "#00". An escape takes the two
// characters after "#" when they are hex digits, and only then.
bool name_is_bad(const char* d, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (d[i] != '#' || i + 2 >= to || !is(d[i + 1], HEX)) continue;
        if (is(d[i + 2], HEX)) {
            if (d[i + 1] == '0' && d[i + 2] == '0') return true;
            i += 2;
        } else {
            ++i;
        }
    }
    return false;
}

// The name as the tokenizer gives it: the slash, then every escape decoded; a
// "#" not followed by two hex digits stands as a zero byte.
void decode_name(const char* d, std::size_t from, std::size_t to, std::string& out) {
    out.clear();
    for (std::size_t i = from; i < to; ++i) {
        if (d[i] != '#') {
            out += d[i];
        } else if (i + 1 < to && is(d[i + 1], HEX)) {
            if (i + 2 < to && is(d[i + 2], HEX)) {
                auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
                out += static_cast<char>(16 * digit(d[i + 1]) + digit(d[i + 2]));
                i += 2;
            } else {
                out += '\0';
                out += d[i + 1];
                ++i;
            }
        } else {
            out += '\0';
        }
    }
}

// A run of regular characters from `at`: a number when it reads as one (an
// optional sign, then digits with at most one point among them), else a word.
[[gnu::always_inline]] inline Token regular_run(const char* d, std::size_t n, std::size_t at) {
    Token token{TokenKind::Number, at, at};
    std::size_t i = at;
    if (d[i] == '+' || d[i] == '-') ++i;
    const std::size_t first_digit = i;
    for (; i < n && is_digit(d[i]); ++i) token.mantissa = 10 * token.mantissa + static_cast<unsigned>(d[i] - '0');
    token.digits = i - first_digit;
    if (i < n && d[i] == '.') {
        const std::size_t point = i++;
        for (; i < n && is_digit(d[i]); ++i) token.mantissa = 10 * token.mantissa + static_cast<unsigned>(d[i] - '0');
        token.fraction = i - point - 1;
        token.digits += token.fraction;
    }
    token.end = i;
    if ((i == n || is(d[i], DELIMITER)) && token.digits > 0) return token;
    while (i < n && !is(d[i], DELIMITER)) ++i;
    const std::string_view word(d + at, i - at);
    const bool other = word == "true" || word == "false" || word == "null";
    return {other ? TokenKind::Other : TokenKind::Word, at, i};
}

// The token that begins at `at`, which is no white space nor comment.
[[gnu::always_inline]] inline Token token_at(const char* d, std::size_t n, std::size_t at) {
    switch (d[at]) {
        case '(': {
            std::size_t depth = 1;
            for (std::size_t i = at + 1; i < n; ++i) {
                const char c = d[i];
                if (c == '\\') {
                    ++i;
                } else if (c == '(') {
                    ++depth;
                } else if (c == ')' && --depth == 0) {
                    return {TokenKind::Other, at, i + 1};
                }
            }
            return {TokenKind::Bad, at, n};
        }
        case ')':
            return {TokenKind::Bad, at, at + 1};
        case '<':
            if (at + 1 == n) return {TokenKind::Bad, at, n};
            if (d[at + 1] == '<') return {TokenKind::Open, at, at + 2};
            for (std::size_t i = at + 1; i < n; ++i) {
                if (is(d[i], HEX | SPACE)) continue;
                return {d[i] == '>' ? TokenKind::Other : TokenKind::Bad, at, i + 1};
            }
            return {TokenKind::Bad, at, n};
        case '>':
            if (at + 1 < n && d[at + 1] == '>') return {TokenKind::Close, at, at + 2};
            return {TokenKind::Bad, at, at + 1};
        case '[':
        case '{':
            return {TokenKind::Open, at, at + 1};
        case ']':
        case '}':
            return {TokenKind::Close, at, at + 1};
        case '/': {
            std::size_t i = at + 1;
            bool escaped = false;
            for (; i < n && !is(d[i], DELIMITER); ++i) escaped |= d[i] == '#';
            return {escaped && name_is_bad(d, at + 1, i) ? TokenKind::Bad : TokenKind::Name, at, i};
        }
        default:
            return regular_run(d, n, at);
    }
}

// The next token at or after `at`, white space and comments skipped as the
// tokenizer skips them.
Token next_token(const char* d, std::size_t n, std::size_t at) {
    for (;;) {
        if (at == n) return {TokenKind::End, n, n};
        if (is(d[at], SPACE)) {
            ++at;
        } else if (d[at] == '%') {
            const char* eol = find_eol(d + at, d + n);
            if (!eol) return {TokenKind::Bad, at, n};
            at = static_cast<std::size_t>(eol - d) + 1;
        } else {
            return token_at(d, n, at);
        }
    }
}

// A word that content could hold: letters (and "*") alone, or no letters.
bool plausible_word(const char* d, std::size_t from, std::size_t to) {
    bool alpha = false, other = false;
    for (std::size_t i = from; i < to; ++i) {
        const char ch = d[i];
        if (is(ch, LETTER)) alpha = true;
        else if (static_cast<signed char>(ch) < 32) return false;
        else other = true;
    }
    return !(alpha && other);
}

struct ImageEnd {
    std::optional<std::size_t> at;  // where "EI" begins
    bool stands = false;            // no input to come can move it
};

// Where the data of an inline image that starts at `from` ends, as the
// tokenizer finds it: at the first "EI" word after which ten tokens look like
// content. A candidate that fails is left behind with the tokens its check
// read, and the search goes on after them; when no candidate passes, the last
// one seen stands in. Only a passing candidate whose ten tokens lie wholly in
// the input held stays where it is however the input goes on.
ImageEnd find_image_end(const char* d, std::size_t n, std::size_t from) {
    ImageEnd found;
    const std::string_view input(d, n);
    while (from < n) {
        std::size_t p = input.find("EI", from);
        while (p != std::string_view::npos && p + 2 < n && !is(d[p + 2], DELIMITER)) p = input.find("EI", p + 1);
        if (p == std::string_view::npos) break;
        found.at = p;
        std::size_t at = p + 2;
        bool good = true;
        for (int i = 0; i < 10 && good; ++i) {
            const Token token = next_token(d, n, at);
            at = token.end;
            good = token.kind != TokenKind::Bad && token.kind != TokenKind::End &&
                   (token.kind != TokenKind::Word || plausible_word(d, token.begin, token.end));
        }
        if (good) {
            found.stands = at < n;
            break;
        }
        from = at;
    }
    return found;
}

// A number token's value, as strtod reads it (in the C locale, whatever the
// program's). Up to 15 digits the digits make an exact double, and so does a
// power of ten up to 1e15: their quotient is rounded once, as strtod rounds.
double number_value(const char* d, const Token& token) {
    static constexpr double POWERS[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* first = d + token.begin;
    const char* last = d + token.end;
    if (token.digits <= 15) {
        const double value = static_cast<double>(token.mantissa) / POWERS[token.fraction];
        return *first == '-' ? -value : value;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(*first == '+' ? first + 1 : first, last, value);
    if (error == std::errc() && end == last) return value;
    return std::strtod(std::string(first, last).c_str(), nullptr);  // out of range
}

}  // namespace

ContentReader::ContentReader(Handler handler, std::uint64_t byte_limit, const std::atomic<bool>* stop)
    : Pipeline("content reader", nullptr), handler_(std::move(handler)), byte_limit_(byte_limit), stop_(stop) {
    current_.operands.reserve(MAX_KEPT_OPERANDS);
}

void ContentReader::write(unsigned char const* data, size_t len) {
    if (!ended_) add(reinterpret_cast<const char*>(data), len);
    if (ended_) throw ReadEnded();
}

void ContentReader::finish() {}

void ContentReader::end_with(ContentReadEnd end) {
    if (!ended_) ended_ = end;
}

void ContentReader::add(const char* data, std::size_t len) {
    while (len > 0 && !ended_) {
        std::size_t part = std::min(len, CONTENT_WINDOW);
        const char* p = data;
        data += part;
        len -= part;
        bytes_ += part;
        if (bytes_ > byte_limit_ || (stop_ && stop_->load())) return end_with(ContentReadEnd::Stopped);
        if (in_comment_) {
            const char* eol = find_eol(p, p + part);
            if (!eol) continue;
            in_comment_ = false;
            part -= static_cast<std::size_t>(eol - p);
            p = eol;
        }
        pending_.append(p, part);
        peak_ = std::max(peak_, pending_.size());
        if (pending_.size() >= next_attempt_) tokenize(false);
    }
}

void ContentReader::tokenize(bool final) {
    const std::size_t n = pending_.size();
    const char* d = pending_.data();
    std::size_t at = 0;  // everything before has been read
    while (!ended_) {
        if (at == n) break;
        switch (d[at]) {
            case ' ': case '\n': case '\r': case '\t': case '\f': case '\0':
                do ++at;
                while (at < n && is(d[at], READER_SPACE));
                continue;
            case '%': {
                // A comment may run past the input held: it is skipped here,
                // and whatever follows it is skipped as it arrives.
                const char* eol = find_eol(d + at, d + n);
                if (!eol && final) return end_with(ContentReadEnd::Unparsable);  // as the object model has it
                if (!eol) in_comment_ = true;
                at = eol ? static_cast<std::size_t>(eol - d) : n;
                continue;
            }
            // Brackets of nested operands, the most frequent tokens of some
            // content, without the general path's work.
            case '[':
            case '{':
                if (!final && at + 1 == n) goto held;
                ++nesting_;
                ++at;
                continue;
            case ']':
            case '}':
                if (!final && at + 1 == n) goto held;
                if (nesting_ == 0) end_with(ContentReadEnd::Unparsable);
                else if (--nesting_ == 0) add_operand(std::monostate{});
                ++at;
                continue;
            default:
                break;
        }
        // Only \v is white space to the tokenizer and not to the reader.
        const Token token = d[at] == '\v' ? next_token(d, n, at) : token_at(d, n, at);
        // A token that reaches the end of the input held may go on in what is to come.
        if (!final && token.end >= n) break;
        switch (token.kind) {
            case TokenKind::Bad:
                end_with(ContentReadEnd::Unparsable);
                break;
            case TokenKind::End:
                break;
            case TokenKind::Open:
                ++nesting_;
                break;
            case TokenKind::Close:
                if (nesting_ == 0) end_with(ContentReadEnd::Unparsable);
                else if (--nesting_ == 0) add_operand(std::monostate{});
                break;
            case TokenKind::Number:
                if (nesting_ > 0) break;
                if (current_.operands.size() < MAX_KEPT_OPERANDS)
                    current_.operands.emplace_back(number_value(d, token));
                ++current_.operand_count;
                break;
            case TokenKind::Name:
                if (nesting_ > 0) break;
                if (current_.operands.size() < MAX_KEPT_OPERANDS) {
                    decode_name(d, token.begin, token.end, name_);
                    current_.operands.emplace_back(name_);
                }
                ++current_.operand_count;
                break;
            case TokenKind::Other:
                if (nesting_ == 0) add_operand(std::monostate{});
                break;
            case TokenKind::Word: {
                if (nesting_ > 0) break;
                const std::string_view word(d + token.begin, token.end - token.begin);
                if (word != "ID") {
                    handle(word);
                    break;
                }
                // Inline image data: an operand of its own, up to its "EI".
                const ImageEnd image = find_image_end(d, n, token.end);
                if (!final && !image.stands) goto held;
                handle(word);
                if (!ended_ && !image.at) end_with(ContentReadEnd::Unparsable);  // data to the very end
                if (!ended_) add_operand(std::monostate{});
                at = image.at.value_or(n);
                continue;
            }
        }
        at = token.end;
    }
held:
    pending_.erase(0, at);
    if (final || ended_) return;
    if (pending_.size() > MAX_CONTENT_TOKEN) return end_with(ContentReadEnd::Stopped);
    // A long token is tried again only once the input held has doubled, so
    // that reading it stays linear.
    next_attempt_ = std::min(std::max(CONTENT_WINDOW, 2 * pending_.size()), MAX_CONTENT_TOKEN + 1);
}

void ContentReader::add_operand(ContentOperand operand) {
    if (current_.operands.size() < MAX_KEPT_OPERANDS) current_.operands.push_back(std::move(operand));
    ++current_.operand_count;
}

void ContentReader::handle(std::string_view op) {
    current_.op.assign(op);
    const bool go_on = handler_(current_);
    current_.operands.clear();
    current_.operand_count = 0;
    if (!go_on) end_with(ContentReadEnd::Stopped);
}

ContentReadEnd ContentReader::close() {
    if (!ended_ && in_comment_) end_with(ContentReadEnd::Unparsable);  // a comment to the very end
    if (!ended_) {
        tokenize(true);
        if (!ended_ && nesting_ != 0) end_with(ContentReadEnd::Unparsable);
    }
    pending_.clear();
    pending_.shrink_to_fit();
    return ended_.value_or(ContentReadEnd::Complete);
}

void write_content(std::string_view content, ContentReader& reader) {
    try {
        reader.write(reinterpret_cast<const unsigned char*>(content.data()), content.size());
    } catch (const ReadEnded&) {
    }
}

}  // namespace quorvel
