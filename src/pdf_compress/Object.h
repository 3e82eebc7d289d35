#pragma once
// Small typed views over the object model's dictionaries, arrays and streams.
#include <qpdf/QPDF.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Result.h"

namespace quorvel {

// Object ids as keys of unordered sets and maps.
struct QPDFObjGenHash {
    std::size_t operator()(QPDFObjGen id) const noexcept {
        return std::hash<long long>()((static_cast<long long>(id.getObj()) << 16) ^ id.getGen());
    }
};

// The Name under `key` when it is written directly in the dictionary (a
// reference to a Name does not count), without its leading slash.
std::optional<std::string> name_value(QPDFObjectHandle dict, const std::string& key);

// The dictionary that the object is or refers to.
std::optional<QPDFObjectHandle> resolve_dictionary(QPDFObjectHandle object);

std::optional<std::vector<std::string>> read_name_array(QPDFObjectHandle array);

std::optional<std::vector<double>> read_number_array(const std::vector<QPDFObjectHandle>& items);

// A non-negative Integer written directly in the dictionary.
std::optional<std::uint32_t> direct_uint32(QPDFObjectHandle dict, const std::string& key);

// The stream's content with every filter of its "Filter" chain applied. Fails
// when the stream has no "Filter" entry, when a filter is unknown or its data
// corrupt, or when the decoded data would exceed `limit` bytes.
Result<std::string> decoded_stream_data(QPDFObjectHandle stream,
                                        std::size_t limit = std::numeric_limits<std::size_t>::max());
// The same decoding, handed to `sink` piece by piece as it is decoded. The
// object model reads the stream from the document's file in pieces, so `sink`
// must not look anything up in the document while it receives them.
Result<void> pipe_decoded_stream(QPDFObjectHandle stream, Pipeline& sink);
// The stream's bytes as stored, handed to `sink` in the same way; false when
// they cannot be read whole.
bool pipe_stored_stream(QPDFObjectHandle stream, Pipeline& sink);

// Counts the bytes written to it and keeps none; past `limit` it stops the
// write that crossed it by throwing.
class ByteCounter : public Pipeline {
  public:
    explicit ByteCounter(std::uint64_t limit) : Pipeline("byte counter", nullptr), limit_(limit) {}
    void write(unsigned char const*, size_t len) override {
        count_ += len;
        if (count_ > limit_) throw std::length_error("over the limit");
    }
    void finish() override {}
    bool over() const { return count_ > limit_; }
    std::uint64_t count() const { return count_; }

  private:
    std::uint64_t limit_;
    std::uint64_t count_ = 0;
};
std::string raw_stream_data(QPDFObjectHandle stream);
// The stored (still encoded) length, counted without keeping a copy, and
// without a warning when the stream cannot be read.
std::uint64_t raw_stream_length(QPDFObjectHandle stream);

// Fills a buffer of known size with what is written to it: data past its end
// stops the write that brings it by throwing, and so does `cancel` once set,
// so that a decode into it ends early.
class FillingSink : public Pipeline {
  public:
    FillingSink(unsigned char* data, std::size_t size, const std::atomic<bool>* cancel = nullptr)
        : Pipeline("filling", nullptr), data_(data), size_(size), cancel_(cancel) {}
    void write(unsigned char const* data, size_t len) override;
    void finish() override {}
    bool full() const { return filled_ == size_; }

  private:
    unsigned char* data_;
    std::size_t size_;
    const std::atomic<bool>* cancel_;
    std::size_t filled_ = 0;
};
// The stored bytes read straight into a string of `length` bytes, the stream's
// raw_stream_length: no growing buffer, no copy. Throws, as
// QPDFObjectHandle::getRawStreamData does, when they cannot be read or do not
// come to that length.
std::string raw_stream_data(QPDFObjectHandle stream, std::uint64_t length);

// The object model's plain texts for failed lookups.
std::string missing_key_text(const std::string& key);
std::string wrong_type_text(const std::string& expected, QPDFObjectHandle found);
// For a value found as a reference where a direct one was expected: "Reference".
std::string wrong_type_text(const std::string& expected, const std::string& found_kind);
std::string object_not_found_text(QPDFObjGen id);
// The object's kind as these texts name it: Null, Boolean, Integer, Real,
// Name, String, Array, Dictionary, Stream.
std::string type_name(QPDFObjectHandle object);

}  // namespace quorvel
