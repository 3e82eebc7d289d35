/*
 * Reads typed values out of qpdf objects, moves stream bytes into sinks and words lookup errors.
 * The value readers give nothing on a mismatch instead of converting. The stream functions push
 * data through qpdf pipelines, and a sink that has had enough throws to end the read. Decoding
 * reports failure as a Result, while the readers of stored bytes into a string throw. For a stored
 * copy of known size, raw_stream_length comes first and its count sizes the buffer that
 * FillingSink must fill exactly.
 */
#include "Object.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Count.hh>
#include <qpdf/Pl_Discard.hh>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace quorvel {

// The key is given with its slash and the value comes back without one: a direct /Width value
// /Auto gives "Auto". A missing key reads as null, so it gives nothing.
std::optional<std::string> name_value(QPDFObjectHandle dict, const std::string& key) {
    if (!dict.isDictionary()) return std::nullopt;
    QPDFObjectHandle value = dict.getKey(key);
    if (value.isIndirect() || !value.isName()) return std::nullopt;
    return value.getName().substr(1);
}

// qpdf type tests look through references, so a reference to a dictionary passes and is returned
// as it came. A stream does not pass, although it has a dictionary.
std::optional<QPDFObjectHandle> resolve_dictionary(QPDFObjectHandle object) {
    if (object.isDictionary()) return object;
    return std::nullopt;
}

// All or nothing: one item that is not a name discards the list, while an empty array gives an
// empty list.
std::optional<std::vector<std::string>> read_name_array(QPDFObjectHandle array) {
    if (!array.isArray()) return std::nullopt;
    std::vector<std::string> names;
    for (auto& item : array.getArrayAsVector()) {
        if (!item.isName()) return std::nullopt;
        names.push_back(item.getName().substr(1));
    }
    return names;
}

// One item that is not a number discards them all. The rounding shows in large integers: 16777217
// comes back as 16777216.
std::optional<std::vector<double>> read_number_array(const std::vector<QPDFObjectHandle>& items) {
    std::vector<double> values;
    values.reserve(items.size());
    for (QPDFObjectHandle item : items) {
        // Values pass through 32-bit precision, as the object model stores them.
        if (item.isInteger()) values.push_back(static_cast<double>(static_cast<float>(item.getIntValue())));
        else if (item.isReal()) values.push_back(static_cast<double>(static_cast<float>(item.getNumericValue())));
        else return std::nullopt;
    }
    return values;
}

std::optional<std::uint32_t> direct_uint32(QPDFObjectHandle dict, const std::string& key) {
    QPDFObjectHandle value = dict.getKey(key);
    if (value.isIndirect() || !value.isInteger()) return std::nullopt;
    long long v = value.getIntValue();
    // Checked before the cast, which would wrap: 4294967295 passes, while 4294967296 and -1 give
    // nothing.
    if (v < 0 || v > 4294967295LL) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

namespace {

struct LimitExceeded : std::runtime_error {
    LimitExceeded() : std::runtime_error("decoded data exceeds its limit") {}
};

// Collects decoded bytes and stops a decompression bomb early.
class BoundedSink : public Pipeline {
  public:
    BoundedSink(std::string& out, std::size_t limit) : Pipeline("bounded", nullptr), out_(out), limit_(limit) {}
    void write(unsigned char const* data, size_t len) override {
        // Subtracting cannot wrap, as out_ never grows past limit_, whereas adding len to the size
        // could. With a limit of 10 and 8 bytes held, 2 more fit and 3 throw before any is
        // appended.
        if (len > limit_ - out_.size()) throw LimitExceeded();
        out_.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}

  private:
    std::string& out_;
    std::size_t limit_;
};

}  // namespace

Result<std::string> decoded_stream_data(QPDFObjectHandle stream, std::size_t limit) {
    std::string out;
    BoundedSink sink(out, limit);
    if (auto piped = pipe_decoded_stream(stream, sink); !piped) return fail(piped.error());
    return out;
}

Result<void> pipe_decoded_stream(QPDFObjectHandle stream, Pipeline& sink) {
    try {
        if (!stream.isStream()) return fail("not a stream");
        QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
        if (filter.isNull()) return fail("stream has no filter");
        if (filter.isArray() && filter.getArrayNItems() == 0) return {};
        if (!filter.isName() && !filter.isArray()) return fail("invalid filter");
        bool attempted = false;
        // When qpdf cannot apply the filters it may pass the bytes on still encoded and leave
        // `attempted` false, so success alone does not prove decoding. After a failure the sink
        // may already hold some bytes, which callers must discard.
        bool ok = stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_specialized, true, false);
        if (!ok || !attempted) return fail("unsupported or corrupt stream data");
        return {};
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

bool pipe_stored_stream(QPDFObjectHandle stream, Pipeline& sink) {
    try {
        return stream.pipeStreamData(&sink, nullptr, 0, qpdf_dl_none, true, false);
    } catch (const std::exception&) {
        return false;
    }
}

std::string raw_stream_data(QPDFObjectHandle stream) {
    auto buffer = stream.getRawStreamData();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

std::uint64_t raw_stream_length(QPDFObjectHandle stream) {
    // Pl_Count hands on what it counts, so the chain needs an end that drops the bytes.
    Pl_Discard discard;
    Pl_Count count("raw length", &discard);
    // Quietly: a stream that cannot be read warns where it is read.
    stream.pipeStreamData(&count, nullptr, 0, qpdf_dl_none, true, false);
    return static_cast<std::uint64_t>(count.getCount());
}

void FillingSink::write(unsigned char const* data, size_t len) {
    // Tested on each write, so a cancel takes effect at the next piece of data. Relaxed order is
    // enough for a flag that is only polled here.
    if (cancel_ && cancel_->load(std::memory_order_relaxed)) throw std::runtime_error("cancelled");
    if (len > size_ - filled_) throw std::length_error("more data than expected");
    std::memcpy(data_ + filled_, data, len);
    filled_ += len;
}

std::string raw_stream_data(QPDFObjectHandle stream, std::uint64_t length) {
    std::string bytes(static_cast<std::size_t>(length), '\0');
    // The sink writes into the string's own storage, so `bytes` must not be resized while it is in
    // use.
    FillingSink sink(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
    // Read as getRawStreamData reads, warnings included.
    if (!stream.pipeStreamData(&sink, nullptr, 0, qpdf_dl_none, false, false) || !sink.full())
        throw std::runtime_error("unable to read the stream's stored data");
    return bytes;
}

// A reference is named by the kind of its target, so this never answers "Reference".
std::string type_name(QPDFObjectHandle object) {
    // The object model names its types as these words.
    switch (object.getTypeCode()) {
        case ::ot_null: return "Null";
        case ::ot_boolean: return "Boolean";
        case ::ot_integer: return "Integer";
        case ::ot_real: return "Real";
        case ::ot_string: return "String";
        case ::ot_name: return "Name";
        case ::ot_array: return "Array";
        case ::ot_dictionary: return "Dictionary";
        case ::ot_stream: return "Stream";
        case ::ot_reserved: return "reserved";
        case ::ot_operator: return "operator";
        case ::ot_inlineimage: return "inline-image";
        default: return "unknown";
    }
}

std::string missing_key_text(const std::string& key) { return "missing required dictionary key \"" + key + "\""; }

std::string wrong_type_text(const std::string& expected, QPDFObjectHandle found) {
    return wrong_type_text(expected, type_name(found));
}

std::string wrong_type_text(const std::string& expected, const std::string& found_kind) {
    return "object has wrong type; expected type " + expected + " but found type " + found_kind;
}

// Object number first, then generation: "object ID 12 0 not found".
std::string object_not_found_text(QPDFObjGen id) {
    return "object ID " + std::to_string(id.getObj()) + " " + std::to_string(id.getGen()) + " not found";
}

}  // namespace quorvel
