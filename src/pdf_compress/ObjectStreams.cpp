#include "ObjectStreams.h"

#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <climits>
#include <map>
#include <set>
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
    bool stream = false;
    bool found = false;
};

ObjectHead read_object_head(const std::shared_ptr<InputSource>& source, QPDFObjGen id, qpdf_offset_t offset) {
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
            if (token.isWord("R") && before[0] > 0 && before[1] >= 0 && before[0] <= INT_MAX && before[1] <= INT_MAX)
                head.references.emplace_back(static_cast<int>(before[0]), static_cast<int>(before[1]));
            before[0] = before[1];
            before[1] = integer(token);
            // Past a plain value or a reference (three tokens at most), the
            // object ends where its outermost dictionary or array closes.
            if (read >= 2 && depth <= 0) {
                head.stream = dictionary_closed && next().isWord("stream");
                break;
            }
        }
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

// The object streams in an order where each comes after the streams that
// reading or decoding it makes the object model decode first: those holding
// objects its dictionary refers to, directly or through plain objects. Fails
// for a stream that needs itself: whichever stream of such a cycle came
// first, the object model would decode the others whole on the way.
Result<std::vector<int>> checking_order(const std::map<QPDFObjGen, QPDFXRefEntry>& xref,
                                        const std::shared_ptr<InputSource>& source, const std::set<int>& streams) {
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
    std::vector<int> order;
    std::map<QPDFObjGen, bool> seen;  // true once what it needs is placed
    for (int number : streams) {
        if (!seen.emplace(QPDFObjGen(number, 0), false).second) continue;
        // Depth first, each object after what it needs; a stack of our own, as
        // a chain of references can be as long as the file makes it.
        std::vector<std::pair<QPDFObjGen, std::vector<QPDFObjGen>>> path;
        path.emplace_back(QPDFObjGen(number, 0), needs(QPDFObjGen(number, 0)));
        while (!path.empty()) {
            auto& [id, pending] = path.back();
            if (pending.empty()) {
                seen[id] = true;
                if (is_stream(id)) order.push_back(id.getObj());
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

}  // namespace

Result<void> check_object_streams(QPDF& pdf, std::shared_ptr<InputSource> source, std::uint64_t limit,
                                  std::uint64_t total_limit) {
    std::vector<int> order;
    try {
        const auto xref = pdf.getXRefTable();
        std::set<int> streams;
        for (auto& [id, entry] : xref)
            if (entry.getType() == 2) streams.insert(entry.getObjStreamNumber());
        std::erase_if(streams, [&](int number) { return !may_be_stream(xref, source, number); });
        auto ordered = checking_order(xref, source, streams);
        if (!ordered) return fail(ordered.error());
        order = std::move(*ordered);
    } catch (const std::exception& e) {
        return fail("invalid_pdf|" + std::string(e.what()));
    }
    std::uint64_t total = 0;
    for (int number : order) {
        // No stream may take more than what the whole has left.
        const std::uint64_t room = std::min(limit, total_limit - total);
        ByteCounter counter(room);
        try {
            // Decoded as the object model decodes it to read the objects inside.
            pdf.getObjectByID(number, 0).pipeStreamData(&counter, 0, qpdf_dl_specialized, true, false);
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
