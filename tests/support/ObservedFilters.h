#pragma once
// Stream filters through which a test watches content being decoded: one
// passes the stored bytes through and counts its decodings; the other gives
// long content, a run of spaces before its stored bytes, handed out a piece
// at a time, and sets a flag as its first piece goes out. Only documents read
// in this process know them; writers must keep such streams as stored.
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFStreamFilter.hh>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace quorvel::test {

inline const std::string COUNTED_FILTER = "/QuorvelCounted";
inline const std::string LONG_FILTER = "/QuorvelLong";
inline constexpr std::size_t LONG_PIECE = 64 * 1024;
inline constexpr std::size_t LONG_PIECES = 640;  // 40 MiB of spaces

// Decodings of streams filtered by COUNTED_FILTER.
inline std::atomic<int> counted_decodes{0};
// Set once a LONG_FILTER stream hands out its first piece.
inline std::atomic<bool>* long_content_started = nullptr;
// Pieces of LONG_FILTER content that their reader took.
inline std::atomic<std::size_t> long_pieces_taken{0};

class ObservedDecoding : public Pipeline {
  public:
    ObservedDecoding(Pipeline* next, bool long_content)
        : Pipeline("observed decoding", next), long_(long_content) {}
    void write(unsigned char const* data, size_t len) override {
        if (long_) stored_.append(reinterpret_cast<const char*>(data), len);
        else getNext()->write(data, len);
    }
    void finish() override {
        if (long_) {
            const std::string piece(LONG_PIECE, ' ');
            for (std::size_t i = 0; i < LONG_PIECES; ++i) {
                if (i == 0 && long_content_started) long_content_started->store(true);
                getNext()->write(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
                ++long_pieces_taken;
            }
            getNext()->write(reinterpret_cast<const unsigned char*>(stored_.data()), stored_.size());
        }
        getNext()->finish();
    }

  private:
    bool long_;
    std::string stored_;
};

class ObservedFilter : public QPDFStreamFilter {
  public:
    explicit ObservedFilter(bool long_content) : long_(long_content) {}
    Pipeline* getDecodePipeline(Pipeline* next) override {
        if (!long_) ++counted_decodes;
        pipeline_ = std::make_shared<ObservedDecoding>(next, long_);
        return pipeline_.get();
    }

  private:
    bool long_;
    std::shared_ptr<Pipeline> pipeline_;
};

inline void register_observed_filters() {
    static const bool registered = [] {
        QPDF::registerStreamFilter(COUNTED_FILTER, [] { return std::make_shared<ObservedFilter>(false); });
        QPDF::registerStreamFilter(LONG_FILTER, [] { return std::make_shared<ObservedFilter>(true); });
        return true;
    }();
    (void)registered;
}

}  // namespace quorvel::test
