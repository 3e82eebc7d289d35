#pragma once
// The content reader as first built on the object model's own tokenizer: one
// token object per token, slow but the yardstick for the engine's scanner,
// which must read every content exactly as this one does.
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ContentStream.h"

namespace quorvel::test {

class TokenizerContentReader : public Pipeline {
  public:
    using Handler = ContentReader::Handler;

    TokenizerContentReader(Handler handler, std::uint64_t byte_limit, const std::atomic<bool>* stop = nullptr);
    void write(unsigned char const* data, size_t len) override;
    void finish() override;

    ContentReadEnd close();
    std::optional<ContentReadEnd> ended() const { return ended_; }
    std::uint64_t bytes_read() const { return bytes_; }
    bool between_operations() const { return current_.operand_count == 0 && nesting_ == 0; }
    std::size_t peak_buffered() const { return peak_; }

  private:
    void add(const char* data, std::size_t len);
    void tokenize(bool final);
    void commit(const QPDFTokenizer::Token& token);
    void add_operand(ContentOperand operand);
    void end_with(ContentReadEnd end);

    Handler handler_;
    std::uint64_t byte_limit_;
    const std::atomic<bool>* stop_;
    std::uint64_t bytes_ = 0;
    std::string pending_;
    std::size_t next_attempt_ = CONTENT_WINDOW;
    std::size_t peak_ = 0;
    bool in_comment_ = false;
    std::size_t nesting_ = 0;
    ContentOperator current_;
    std::optional<ContentReadEnd> ended_;
};

// Hands content already in memory to the reader, a window at a time.
void write_content(std::string_view content, TokenizerContentReader& reader);

}  // namespace quorvel::test
