#pragma once
// Content-stream operations as operands and an operator, and their encoding
// into the bytes of a content stream.
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Result.h"

namespace quorvel {

struct ContentOperation {
    std::vector<QPDFObjectHandle> operands;
    std::string op;
};

// One operation a line, operands in the object model's own syntax.
Result<std::string> encode_content(const std::vector<ContentOperation>& operations);

// A Real as the object model stores it: single precision.
QPDFObjectHandle single_real(double value);

// An operand as a walk over the operators sees it: a number, a name (with its
// slash), or anything else.
using ContentOperand = std::variant<std::monostate, double, std::string>;

struct ContentOperator {
    std::string op;
    // The first MAX_KEPT_OPERANDS operands; operand_count counts them all.
    std::vector<ContentOperand> operands;
    std::size_t operand_count = 0;
};

inline constexpr std::size_t MAX_KEPT_OPERANDS = 6;
// Input is tokenized once this much has arrived.
inline constexpr std::size_t CONTENT_WINDOW = 64 * 1024;
// One token, inline image data included, may not be longer than this.
inline constexpr std::size_t MAX_CONTENT_TOKEN = 4 * 1024 * 1024;

enum class ContentReadEnd {
    Complete,    // every operator was read
    Unparsable,  // the content does not tokenize
    Stopped,     // the handler stopped it, or a limit was reached
};

// Tokenizes a content stream as its bytes arrive, so that content is read
// without ever being held whole: the reader keeps at most a window of input
// and the token being read. Placed at the end of a decoding pipeline, it ends
// the decoding by throwing once the read has ended early.
class ContentReader : public Pipeline {
  public:
    // Called with every operator; answers false to stop the read.
    using Handler = std::function<bool(const ContentOperator&)>;

    // The read stops once more than `byte_limit` bytes have arrived, and as
    // soon as `stop` (when given) is set: it is looked at with every window
    // of input, so that a long stream is left within milliseconds.
    ContentReader(Handler handler, std::uint64_t byte_limit, const std::atomic<bool>* stop = nullptr);
    void write(unsigned char const* data, size_t len) override;
    // The object model finishes its pipeline at the end of every stream; the
    // content may go on in the next one, so this does nothing.
    void finish() override;

    // The end of the content: reads what is left and tells how the read ended.
    ContentReadEnd close();
    // Set once the read has ended early.
    std::optional<ContentReadEnd> ended() const { return ended_; }
    std::uint64_t bytes_read() const { return bytes_; }
    // No operand read is waiting for its operator: after close(), the content
    // ended between two operations and could be followed by any other.
    bool between_operations() const { return current_.operand_count == 0 && nesting_ == 0; }
    // The most input held at once.
    std::size_t peak_buffered() const { return peak_; }

  private:
    void add(const char* data, std::size_t len);
    void tokenize(bool final);
    // Hands the operator, with the operands read before it, to the handler.
    void handle(std::string_view op);
    void add_operand(ContentOperand operand);
    void end_with(ContentReadEnd end);

    Handler handler_;
    std::uint64_t byte_limit_;
    const std::atomic<bool>* stop_;
    std::uint64_t bytes_ = 0;
    std::string pending_;  // input not yet tokenized
    std::size_t next_attempt_ = CONTENT_WINDOW;
    std::size_t peak_ = 0;
    bool in_comment_ = false;  // a comment runs on past the input held
    std::size_t nesting_ = 0;  // inside an array, dictionary or brace operand
    ContentOperator current_;
    std::string name_;  // a name operand as it is decoded
    std::optional<ContentReadEnd> ended_;
};

// Hands content already in memory to the reader, a window at a time; an early
// end of the read is no error here.
void write_content(std::string_view content, ContentReader& reader);

}  // namespace quorvel
