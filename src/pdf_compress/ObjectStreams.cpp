#include "ObjectStreams.h"

#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Object.h"

namespace quorvel {

namespace {

// What the tokenizer alone reads of object `id` at `offset`, so that nothing
// gets resolved: the objects it refers to, and whether it is a stream. Of a
// stream only the dictionary is read: what it refers to is what the object
// model resolves to read the stream (its /Length) or to decode it (/Filter,
// /DecodeParms). `found` is false when the file has no object `id` there.
struct ObjectHead {
    std::vector<QPDFObjGen> references;
    std::optional<QPDFObjGen> length;  // a stream's /Length, when it refers to an object
    bool stream = false;
    bool found = false;
};

// With `length_only`, reading stops once the outermost dictionary's /Length
// is known: whether the object is a stream is then not read, and `length` is
// set whatever it is.
ObjectHead read_object_head(const std::shared_ptr<InputSource>& source, QPDFObjGen id, qpdf_offset_t offset,
                            bool length_only = false) {
    ObjectHead head;
    try {
        QPDFTokenizer tokenizer;
        tokenizer.allowEOF();
        auto next = [&] { return tokenizer.readToken(source, "object stream check", true); };
        auto integer = [](const QPDFTokenizer::Token& token) {
            return token.isInteger() ? QUtil::string_to_ll(token.getValue().c_str()) : -1;
        };
        source->seek(offset, SEEK_SET);
        const auto number = next(), generation = next(), keyword = next();
        if (integer(number) != id.getObj() || integer(generation) != id.getGen() || !keyword.isWord("obj"))
            return head;
        head.found = true;
        long long before[2] = {-1, -1};  // the two tokens before, when integers
        int depth = 0;
        bool dictionary_closed = false;  // the outermost dictionary closed with the last token
        std::optional<int> length_key;   // the token read that names the outermost dictionary's /Length
        std::optional<QPDFObjGen> length;
        for (int read = 0;; ++read) {
            const auto token = next();
            const auto type = token.getType();
            if (token.isWord("stream")) {
                head.stream = dictionary_closed;
                break;
            }
            if (type == QPDFTokenizer::tt_bad || type == QPDFTokenizer::tt_eof || token.isWord("endobj")) break;
            if (type == QPDFTokenizer::tt_dict_open || type == QPDFTokenizer::tt_array_open) ++depth;
            if (type == QPDFTokenizer::tt_dict_close || type == QPDFTokenizer::tt_array_close) --depth;
            dictionary_closed = type == QPDFTokenizer::tt_dict_close && depth == 0;
            if (token.isWord("R") && before[0] > 0 && before[1] >= 0 && before[0] <= INT_MAX && before[1] <= INT_MAX) {
                head.references.emplace_back(static_cast<int>(before[0]), static_cast<int>(before[1]));
                if (length_key && read == *length_key + 3) length = head.references.back();
            }
            if (depth == 1 && type == QPDFTokenizer::tt_name && token.getValue() == "/Length") length_key = read;
            const bool length_read = length_key && read == *length_key + 3;
            if (length_only && (length_read || (read == 0 && type != QPDFTokenizer::tt_dict_open))) break;
            before[0] = before[1];
            before[1] = integer(token);
            // Past a plain value or a reference (three tokens at most), the
            // object ends where its outermost dictionary or array closes.
            if (read >= 2 && depth <= 0) {
                head.stream = !length_only && dictionary_closed && next().isWord("stream");
                break;
            }
        }
        if (head.stream || length_only) head.length = length;
    } catch (const std::exception&) {
        // What could not be read is left out: the object model reports it.
    }
    return head;
}

// Whether the object model can find object stream `number` as a stream. One
// that is missing, kept in an object stream itself (object 0 naming itself as
// its stream, in a real file), or a plain object is not one: the object model
// reads the objects said to be in it as null, with a warning, decoding
// nothing. One that cannot be read where its entry says is kept: the object
// model looks for it across the file.
bool may_be_stream(const std::map<QPDFObjGen, QPDFXRefEntry>& xref, const std::shared_ptr<InputSource>& source,
                   int number) {
    const QPDFObjGen id(number, 0);
    auto entry = xref.find(id);
    if (entry == xref.end() || entry->second.getType() != 1) return false;
    const ObjectHead head = read_object_head(source, id, entry->second.getOffset());
    return !head.found || head.stream;
}

// The object streams and `roots`, each after what reading it makes the object
// model read first, down to its far end: the object stream an object is kept
// in, and what a stream's dictionary refers to (its /Length as it is read; its
// /Filter and /DecodeParms, and for an object stream /N and /First, as it is
// decoded), directly or through plain objects. Read in this order, no object
// leads the object model through another it has not read yet, so it never
// recurses more than a step or two. Fails for a stream that needs itself:
// whichever stream of such a cycle came first, the object model would decode
// the others whole on the way.
Result<std::vector<QPDFObjGen>> checking_order(const std::map<QPDFObjGen, QPDFXRefEntry>& xref,
                                               const std::shared_ptr<InputSource>& source,
                                               const std::set<int>& streams, const std::vector<QPDFObjGen>& roots) {
    // What the object model resolves on the way to `id`.
    auto needs = [&](QPDFObjGen id) -> std::vector<QPDFObjGen> {
        auto entry = xref.find(id);
        if (entry == xref.end()) return {};
        // An object said to be in what is not a stream is null: it takes nothing.
        if (entry->second.getType() == 2 && streams.contains(entry->second.getObjStreamNumber()))
            return {QPDFObjGen(entry->second.getObjStreamNumber(), 0)};
        if (entry->second.getType() == 1) return read_object_head(source, id, entry->second.getOffset()).references;
        return {};
    };
    auto is_stream = [&](QPDFObjGen id) { return id.getGen() == 0 && streams.contains(id.getObj()); };
    std::vector<QPDFObjGen> order;
    std::map<QPDFObjGen, bool> seen;  // true once what it needs is placed
    std::vector<QPDFObjGen> starts;
    for (int number : streams) starts.emplace_back(number, 0);
    starts.insert(starts.end(), roots.begin(), roots.end());
    for (QPDFObjGen start : starts) {
        if (!seen.emplace(start, false).second) continue;
        // Depth first, each object after what it needs; a stack of our own, as
        // a chain of references can be as long as the file makes it.
        std::vector<std::pair<QPDFObjGen, std::vector<QPDFObjGen>>> path;
        path.emplace_back(start, needs(start));
        while (!path.empty()) {
            auto& [id, pending] = path.back();
            if (pending.empty()) {
                seen[id] = true;
                order.push_back(id);
                path.pop_back();
                continue;
            }
            const QPDFObjGen next = pending.back();
            pending.pop_back();
            auto [at, added] = seen.emplace(next, false);
            if (added) path.emplace_back(next, needs(next));
            // Still on the path: a cycle.
            else if (!at->second && is_stream(next))
                return fail("invalid_pdf|Object stream " + std::to_string(next.getObj()) + " depends on itself");
        }
    }
    return order;
}

std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// The object model reads a stream's /Length as it reads the stream, so a chain
// of streams whose lengths each refer to the next is read by recursion, some
// 2 KiB of stack a link. With no more plain objects than this, no such chain
// takes 1 MiB, and their heads are not read to find one.
constexpr std::size_t LENGTH_CHAINS_SOUGHT_FROM = 500;

// Whether the object at `offset` may name a /Length before its stream data
// or its end: the name as written, or any name written with # escapes. Most
// objects (pages, fonts, annotations) do neither, and are passed over at the
// speed of a search instead of token by token. A head not ended within what
// is searched is left to the tokenizer.
bool may_name_length(const std::shared_ptr<InputSource>& source, qpdf_offset_t offset, std::string& bytes) {
    constexpr std::size_t FIRST = 1024, MOST = 256 << 10;
    for (std::size_t want = FIRST; want <= MOST; want *= 4) {
        bytes.resize(want);
        source->seek(offset, SEEK_SET);
        bytes.resize(source->read(bytes.data(), want));
        const std::string_view read(bytes);
        const std::size_t end = std::min(read.find("stream"), read.find("endobj"));
        if (end != std::string_view::npos) {
            const std::string_view head = read.substr(0, end);
            return head.find("/Length") != std::string_view::npos || head.find('#') != std::string_view::npos;
        }
        if (bytes.size() < want) return true;  // the file ends first
    }
    return true;
}

// What plain streams' /Length refers to, when a chain of them could be long.
std::vector<QPDFObjGen> length_targets(const std::map<QPDFObjGen, QPDFXRefEntry>& xref,
                                       const std::shared_ptr<InputSource>& source) {
    std::vector<std::pair<qpdf_offset_t, QPDFObjGen>> plain;
    for (auto& [id, entry] : xref)
        if (entry.getType() == 1) plain.emplace_back(entry.getOffset(), id);
    std::vector<QPDFObjGen> targets;
    if (plain.size() <= LENGTH_CHAINS_SOUGHT_FROM) return targets;
    // In the order of the file, so that each read finds most of what it needs
    // in what the source read last.
    std::sort(plain.begin(), plain.end());
    std::string bytes;
    for (auto [offset, id] : plain)
        if (may_name_length(source, offset, bytes))
            if (auto length = read_object_head(source, id, offset, true).length) targets.push_back(*length);
    return targets;
}

}  // namespace

Result<void> check_object_streams(QPDF& pdf, std::shared_ptr<InputSource> source, std::uint64_t limit,
                                  std::uint64_t total_limit) {
    std::vector<QPDFObjGen> order;
    std::set<int> streams;
    try {
        const auto xref = pdf.getXRefTable();
        for (auto& [id, entry] : xref)
            if (entry.getType() == 2) streams.insert(entry.getObjStreamNumber());
        std::erase_if(streams, [&](int number) { return !may_be_stream(xref, source, number); });
        // An object kept in what is no stream is null, as the object model
        // reads it; set so now, as its way there recurses once for each object
        // stream said to be kept in the next, as many as the file lists.
        for (auto& [id, entry] : xref)
            if (entry.getType() == 2 && id.getObj() != 0 && !streams.contains(entry.getObjStreamNumber()))
                pdf.replaceObject(id, QPDFObjectHandle::newNull());
        auto ordered = checking_order(xref, source, streams, length_targets(xref, source));
        if (!ordered) return fail(ordered.error());
        order = std::move(*ordered);
    } catch (const std::exception& e) {
        return fail("invalid_pdf|" + std::string(e.what()));
    }
    std::uint64_t total = 0;
    for (QPDFObjGen id : order) {
        // Read now, after all it leads through: a later read that leads
        // through it finds it read.
        QPDFObjectHandle object = pdf.getObject(id);
        static_cast<void>(object.getTypeCode());
        if (id.getGen() != 0 || !streams.contains(id.getObj())) continue;
        const int number = id.getObj();
        // No stream may take more than what the whole has left.
        const std::uint64_t room = std::min(limit, total_limit - total);
        ByteCounter counter(room);
        try {
            // Decoded as the object model decodes it to read the objects inside.
            object.pipeStreamData(&counter, 0, qpdf_dl_specialized, true, false);
        } catch (const std::exception&) {
            // A stream that cannot be read is the object model's to report when
            // an object inside it is needed.
        }
        if (counter.over() && room < limit)
            return fail("invalid_pdf|Object streams decode to more than " + mib(total_limit) + " in all");
        if (counter.over())
            return fail("invalid_pdf|Object stream " + std::to_string(number) + " decodes to more than " + mib(limit));
        total += counter.count();
    }
    return {};
}

}  // namespace quorvel
