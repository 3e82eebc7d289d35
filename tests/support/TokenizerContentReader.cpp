#include "TokenizerContentReader.h"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>

#include <algorithm>
#include <cstdlib>
#include <exception>

namespace quorvel::test {

namespace {

// Thrown into the decoding pipeline to end it once the read has ended.
struct ReadEnded : std::exception {
    const char* what() const noexcept override { return "content read ended"; }
};

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

const char* find_eol(const char* from, const char* to) {
    for (; from < to; ++from)
        if (*from == '\n' || *from == '\r') return from;
    return nullptr;
}

// A word that content could hold: letters (and "*") alone, or no letters.
bool plausible_word(const std::string& word) {
    bool alpha = false, other = false;
    for (char ch : word) {
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '*') alpha = true;
        else if (static_cast<signed char>(ch) < 32 && !is_space(ch)) return false;
        else other = true;
    }
    return !(alpha && other);
}

// Inline image data ends at the first "EI" after which ten tokens look like
// content; when none does, the tokenizer falls back to the last "EI" it saw.
// So the end it found at `at` stands only when those ten tokens are all in
// the input held and look right; otherwise more input may change it.
bool image_end_stands(const std::shared_ptr<InputSource>& input, std::size_t at, const char* d, std::size_t n) {
    if (at + 2 > n || d[at] != 'E' || d[at + 1] != 'I') return false;
    input->seek(static_cast<qpdf_offset_t>(at + 2), SEEK_SET);
    QPDFTokenizer check;
    for (int i = 0; i < 10; ++i) {
        QPDFTokenizer::Token token = check.readToken(input, "checker", true);
        if (static_cast<std::size_t>(input->tell()) >= n || token.getType() == QPDFTokenizer::tt_bad) return false;
        if (token.isWord() && !plausible_word(token.getValue())) return false;
    }
    return true;
}

}  // namespace

TokenizerContentReader::TokenizerContentReader(Handler handler, std::uint64_t byte_limit, const std::atomic<bool>* stop)
    : Pipeline("content reader", nullptr), handler_(std::move(handler)), byte_limit_(byte_limit), stop_(stop) {
    current_.operands.reserve(MAX_KEPT_OPERANDS);
}

void TokenizerContentReader::write(unsigned char const* data, size_t len) {
    if (!ended_) add(reinterpret_cast<const char*>(data), len);
    if (ended_) throw ReadEnded();
}

void TokenizerContentReader::finish() {}

void TokenizerContentReader::end_with(ContentReadEnd end) {
    if (!ended_) ended_ = end;
}

void TokenizerContentReader::add(const char* data, std::size_t len) {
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

void TokenizerContentReader::tokenize(bool final) {
    const std::size_t n = pending_.size();
    const char* d = pending_.data();
    Buffer buffer(reinterpret_cast<unsigned char*>(pending_.data()), n);
    auto input = std::make_shared<BufferInputSource>("content", &buffer);
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    std::size_t at = 0;  // everything before has been read
    while (!ended_) {
        // White space and comments are skipped here: the tokenizer is slow
        // over long runs of them, and a comment may run past the input held.
        while (at < n) {
            if (is_space(d[at])) {
                ++at;
            } else if (d[at] == '%') {
                const char* eol = find_eol(d + at, d + n);
                if (!eol && final) return end_with(ContentReadEnd::Unparsable);  // as the object model has it
                if (!eol) {
                    in_comment_ = true;
                    at = n;
                } else {
                    at = static_cast<std::size_t>(eol - d);
                }
            } else {
                break;
            }
        }
        if (at == n) break;
        input->seek(static_cast<qpdf_offset_t>(at), SEEK_SET);
        QPDFTokenizer::Token token = tokenizer.readToken(input, "content", true);
        auto end = static_cast<std::size_t>(input->tell());
        // A token that reaches the end of the input held may go on in what is to come.
        if (!final && end >= n) break;
        if (nesting_ == 0 && token.getType() == QPDFTokenizer::tt_word && token.getValue() == "ID") {
            tokenizer.expectInlineImage(input);
            QPDFTokenizer::Token image = tokenizer.readToken(input, "content", true);
            auto image_end = static_cast<std::size_t>(input->tell());
            if (!final && (image.getType() != QPDFTokenizer::tt_inline_image ||
                           !image_end_stands(input, image_end, d, n)))
                break;
            commit(token);
            if (!ended_) commit(image);
            at = image_end;
            continue;
        }
        commit(token);
        at = end;
    }
    pending_.erase(0, at);
    if (final || ended_) return;
    if (pending_.size() > MAX_CONTENT_TOKEN) return end_with(ContentReadEnd::Stopped);
    // A long token is tried again only once the input held has doubled, so
    // that reading it stays linear.
    next_attempt_ = std::min(std::max(CONTENT_WINDOW, 2 * pending_.size()), MAX_CONTENT_TOKEN + 1);
}

void TokenizerContentReader::add_operand(ContentOperand operand) {
    if (current_.operands.size() < MAX_KEPT_OPERANDS) current_.operands.push_back(std::move(operand));
    ++current_.operand_count;
}

void TokenizerContentReader::commit(const QPDFTokenizer::Token& token) {
    switch (token.getType()) {
        case QPDFTokenizer::tt_bad:
            return end_with(ContentReadEnd::Unparsable);
        case QPDFTokenizer::tt_array_open:
        case QPDFTokenizer::tt_dict_open:
        case QPDFTokenizer::tt_brace_open:
            ++nesting_;
            return;
        case QPDFTokenizer::tt_array_close:
        case QPDFTokenizer::tt_dict_close:
        case QPDFTokenizer::tt_brace_close:
            if (nesting_ == 0) return end_with(ContentReadEnd::Unparsable);
            if (--nesting_ == 0) add_operand(std::monostate{});
            return;
        case QPDFTokenizer::tt_integer:
        case QPDFTokenizer::tt_real:
            if (nesting_ == 0) add_operand(std::strtod(token.getValue().c_str(), nullptr));
            return;
        case QPDFTokenizer::tt_name:
            if (nesting_ == 0) add_operand(token.getValue());
            return;
        case QPDFTokenizer::tt_word: {
            if (nesting_ > 0) return;  // true, false and null inside compound operands
            const std::string& word = token.getValue();
            if (word == "true" || word == "false" || word == "null") return add_operand(std::monostate{});
            current_.op = word;
            const bool go_on = handler_(current_);
            current_.operands.clear();
            current_.operand_count = 0;
            if (!go_on) end_with(ContentReadEnd::Stopped);
            return;
        }
        case QPDFTokenizer::tt_eof:
        case QPDFTokenizer::tt_space:
        case QPDFTokenizer::tt_comment:
            return;
        default:  // strings, inline image data
            if (nesting_ == 0) add_operand(std::monostate{});
            return;
    }
}

ContentReadEnd TokenizerContentReader::close() {
    if (!ended_ && in_comment_) end_with(ContentReadEnd::Unparsable);  // a comment to the very end
    if (!ended_) {
        tokenize(true);
        if (!ended_ && nesting_ != 0) end_with(ContentReadEnd::Unparsable);
    }
    pending_.clear();
    pending_.shrink_to_fit();
    return ended_.value_or(ContentReadEnd::Complete);
}

void write_content(std::string_view content, TokenizerContentReader& reader) {
    try {
        reader.write(reinterpret_cast<const unsigned char*>(content.data()), content.size());
    } catch (const ReadEnded&) {
    }
}

}  // namespace quorvel::test
