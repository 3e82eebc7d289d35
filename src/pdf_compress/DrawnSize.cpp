#include "DrawnSize.h"

#include <qpdf/Pipeline.hh>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "ContentStream.h"
#include "Document.h"
#include "Object.h"

namespace quorvel {

TransformMatrix multiply_matrix(const TransformMatrix& A, const TransformMatrix& B) {
    return {A.a * B.a + A.b * B.c,       A.a * B.b + A.b * B.d,       A.c * B.a + A.d * B.c,
            A.c * B.b + A.d * B.d,       A.e * B.a + A.f * B.c + B.e, A.e * B.b + A.f * B.d + B.f};
}

TransformMatrix form_matrix(QPDFObjectHandle dict) {
    QPDFObjectHandle m = dict.getKey("/Matrix");
    if (m.isIndirect() || !m.isArray()) return {};
    auto values = read_number_array(m.getArrayAsVector());
    if (!values || values->size() != 6) return {};
    auto& v = *values;
    return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

namespace {

constexpr unsigned MAX_FORM_DEPTH = 16;
// Each "q" keeps a matrix until its "Q"; nesting beyond this is hostile
// (readers commonly allow 28 levels) and ends the page's walk like the budget.
constexpr std::size_t MAX_GRAPHICS_STATE_DEPTH = 65'536;
// What one stream's draws may hold and still be kept for its next use, and
// what all kept draws may weigh together (a kept record weighs 4 besides its
// draws, some tens of bytes each): some tens of megabytes at most. Real
// streams draw a few hundred distinct things; one beyond these is read again
// at each use, which the budget bounds.
constexpr std::size_t MAX_KEPT_DRAWS = 65'536;
constexpr std::size_t MAX_ALL_KEPT_DRAWS = 1u << 18;

// The XObjects that a content stream's resources can paint, by name (with its
// slash). Built before the stream is read: the object model reads a stream's
// data in pieces from the document's file, so nothing may be looked up in the
// document while the content arrives.
struct XObjectEntry {
    QPDFObjectHandle object;
    bool form = false;  // else an image
};
using XObjectTable = std::map<std::string, XObjectEntry>;
using SharedTable = std::shared_ptr<const XObjectTable>;

SharedTable xobject_table(QPDFObjectHandle resources) {
    auto table = std::make_shared<XObjectTable>();
    try {
        if (!resources.isDictionary()) return table;
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        if (!xobjects.isDictionary()) return table;
        for (auto [name, target] : xobjects.ditems()) {
            try {
                if (!target.isIndirect() || !target.isStream()) continue;
                auto subtype = name_value(target.getDict(), "/Subtype");
                if (subtype == "Image" || subtype == "Form") table->emplace(name, XObjectEntry{target, subtype == "Form"});
            } catch (const std::exception&) {
                // An unreadable XObject draws nothing.
            }
        }
    } catch (const std::exception&) {
    }
    return table;
}

// Keeps the larger width and the larger height of those recorded for `id`.
void enlarge(DrawnSizeMap& sizes, QPDFObjGen id, const DrawnSize& size) {
    auto [it, inserted] = sizes.try_emplace(id, size);
    if (!inserted) {
        it->second.width = std::fmax(it->second.width, size.width);
        it->second.height = std::fmax(it->second.height, size.height);
    }
}

// The linear part of a matrix, bit for bit. A drawn size depends on nothing
// else (translations never change one), and from equal linear parts the same
// operators lead to the very same sizes.
using LinearKey = std::array<std::uint64_t, 4>;

LinearKey linear_key(const TransformMatrix& m) {
    return {std::bit_cast<std::uint64_t>(m.a), std::bit_cast<std::uint64_t>(m.b), std::bit_cast<std::uint64_t>(m.c),
            std::bit_cast<std::uint64_t>(m.d)};
}

// The graphics state a stream's reading begins with: the matrix that a "Q"
// without its "q" goes back to (the page's or the form's own), the current
// matrix and those saved by "q".
struct MatrixState {
    TransformMatrix start;
    TransformMatrix ctm;
    std::vector<TransformMatrix> saved;
};

// What one stream draws from a given state, by the names its resources give:
// read once, and applied at every use from an equal state whose resources
// give those names the same kinds.
struct ContentDraws {
    ContentReadEnd end = ContentReadEnd::Complete;  // Unparsable: draws nothing; Stopped: the walk stops there
    // Read on its own as within the page's content: the stream ends between
    // two operations, outside any string, array or inline image. Otherwise
    // the page's streams are read joined.
    bool separable = true;
    std::map<std::string, DrawnSize> images;  // the largest size each is drawn at; 0 when only degenerate
    std::map<std::string, std::map<LinearKey, TransformMatrix>> forms;  // each form's distinct placements
    std::set<std::string> absent;             // names drawn that the resources do not give
    MatrixState after;                        // the state the next stream of the page begins with
    std::size_t entries = 0;
    bool keep = true;  // small enough to keep for the next use
};

bool fits(const ContentDraws& draws, const XObjectTable& table) {
    auto kind_is = [&](const std::string& name, bool form) {
        auto entry = table.find(name);
        return entry != table.end() && entry->second.form == form;
    };
    for (auto& [name, size] : draws.images)
        if (!kind_is(name, false)) return false;
    for (auto& [name, placements] : draws.forms)
        if (!kind_is(name, true)) return false;
    for (auto& name : draws.absent)
        if (table.contains(name)) return false;
    return true;
}

// The draws of `more` added to those of `draws`.
void add_draws(ContentDraws& draws, const ContentDraws& more) {
    for (auto& [name, size] : more.images) {
        DrawnSize& kept = draws.images[name];
        kept.width = std::fmax(kept.width, size.width);
        kept.height = std::fmax(kept.height, size.height);
    }
    for (auto& [name, placements] : more.forms) draws.forms[name].insert(placements.begin(), placements.end());
}

// A stream as the walk meets it again: the stream, whether more of the page's
// content follows it, and the state it begins with.
struct StreamKey {
    QPDFObjGen stream;
    bool followed = false;
    std::vector<LinearKey> state;  // start, current, then the saved matrices
    bool operator<(const StreamKey& other) const {
        return std::tie(stream, followed, state) < std::tie(other.stream, other.followed, other.state);
    }
};

// Draws read from a state with more matrices saved than this are not kept.
constexpr std::size_t MAX_KEPT_SAVED_STATES = 64;

std::optional<StreamKey> stream_key(QPDFObjectHandle stream, const MatrixState& state, bool followed) {
    if (state.saved.size() > MAX_KEPT_SAVED_STATES) return std::nullopt;
    StreamKey key{stream.getObjGen(), followed, {linear_key(state.start), linear_key(state.ctm)}};
    for (auto& saved : state.saved) key.state.push_back(linear_key(saved));
    return key;
}

// The document's walk: where sizes go, what is left of the budget, the
// resources of the forms met so far and what each stream read draws.
struct Walk {
    DrawnSizeMap& sizes;
    ContentBudget& budget;
    const std::atomic<bool>* cancel = nullptr;
    std::map<QPDFObjGen, SharedTable> form_tables = {};
    std::map<StreamKey, std::vector<std::shared_ptr<const ContentDraws>>> kept = {};
    std::size_t kept_weight = 0;
    std::set<QPDFObjGen> undecodable = {};  // page content streams read as stored

    bool cancelled() const { return cancel && cancel->load(); }
};

std::shared_ptr<const ContentDraws> kept_draws(const Walk& walk, const std::optional<StreamKey>& key,
                                               const XObjectTable& table) {
    if (!key) return nullptr;
    auto found = walk.kept.find(*key);
    if (found == walk.kept.end()) return nullptr;
    for (auto& draws : found->second)
        if (fits(*draws, table)) return draws;
    return nullptr;
}

std::shared_ptr<const ContentDraws> keep_draws(Walk& walk, const std::optional<StreamKey>& key, ContentDraws draws) {
    auto shared = std::make_shared<const ContentDraws>(std::move(draws));
    // A kept record costs some hundred bytes besides its draws.
    const std::size_t weight = 4 + shared->entries + shared->after.saved.size();
    if (key && shared->keep && walk.kept_weight + weight <= MAX_ALL_KEPT_DRAWS) {
        walk.kept_weight += weight;
        walk.kept[*key].push_back(shared);
    }
    return shared;
}

// The operators of one stream, gathered into its draws; answers false once
// the budget has run out.
class DrawReader {
  public:
    DrawReader(const XObjectTable& table, MatrixState state, ContentBudget& budget)
        : table_(table), state_(std::move(state)), budget_(budget) {}

    bool on_operator(const ContentOperator& op) {
        if (budget_.operators == 0) return false;
        --budget_.operators;
        TransformMatrix& ctm = state_.ctm;
        if (op.op == "q") {
            if (state_.saved.size() >= MAX_GRAPHICS_STATE_DEPTH) return false;
            state_.saved.push_back(ctm);
        } else if (op.op == "Q") {
            ctm = state_.start;
            if (!state_.saved.empty()) {
                ctm = state_.saved.back();
                state_.saved.pop_back();
            }
        } else if (op.op == "cm") {
            if (op.operand_count != 6) return true;
            double m[6];
            for (int i = 0; i < 6; ++i) {
                auto* v = std::get_if<double>(&op.operands[i]);
                if (!v) return true;
                m[i] = static_cast<float>(*v);
            }
            ctm = multiply_matrix({m[0], m[1], m[2], m[3], m[4], m[5]}, ctm);
        } else if (op.op == "Do") {
            if (op.operand_count == 0) return true;
            auto* name = std::get_if<std::string>(&op.operands[0]);
            if (name) return on_draw(*name);
        }
        return true;
    }

    // The draws, with the state that the stream leaves.
    ContentDraws finish() {
        draws_.after = std::move(state_);
        return std::move(draws_);
    }

  private:
    bool on_draw(const std::string& name) {
        const TransformMatrix& ctm = state_.ctm;
        auto entry = table_.find(name);
        if (entry == table_.end()) {
            if (draws_.keep) count(draws_.absent.insert(name).second);
        } else if (!entry->second.form) {
            auto [size, added] = draws_.images.try_emplace(name);
            count(added);
            const double width = std::hypot(ctm.a, ctm.b);
            const double height = std::hypot(ctm.c, ctm.d);
            if (width > 0 && height > 0) {
                size->second.width = std::fmax(size->second.width, width);
                size->second.height = std::fmax(size->second.height, height);
            }
        } else if (draws_.forms[name].try_emplace(linear_key(ctm), ctm).second) {
            count(true);
            // Each placement is a form visit at every use: more than are
            // left could never be walked.
            if (++placements_ > budget_.form_visits) {
                budget_.form_visits = 0;
                return false;
            }
        }
        return true;
    }

    void count(bool added) {
        if (!added || ++draws_.entries <= MAX_KEPT_DRAWS) return;
        draws_.keep = false;
        draws_.absent.clear();
    }

    const XObjectTable& table_;
    MatrixState state_;
    ContentBudget& budget_;
    ContentDraws draws_;
    std::uint64_t placements_ = 0;
};

// Feeds a content to the reader; false when it cannot be decoded.
using ContentFeed = std::function<bool(ContentReader&)>;

// Reads a content whole, followed by a line feed when more of the page's
// content comes after it. None when the budget ran out or the walk was
// cancelled: what was read is then not what the content draws.
std::optional<ContentDraws> read_draws(Walk& walk, const ContentFeed& feed, const XObjectTable& table,
                                       MatrixState state, bool followed) {
    DrawReader operators(table, std::move(state), walk.budget);
    ContentReader reader([&](const ContentOperator& op) { return operators.on_operator(op); },
                         walk.budget.content_bytes, walk.cancel);
    const bool decoded = feed(reader);
    if (decoded && followed && !reader.ended()) {
        static const unsigned char line_feed = '\n';
        try {
            reader.write(&line_feed, 1);
        } catch (const std::exception&) {
            // The reader ended the read; it tells how.
        }
    }
    ContentReadEnd end = reader.ended() ? *reader.ended() : decoded ? reader.close() : ContentReadEnd::Unparsable;
    walk.budget.content_bytes -= std::min(walk.budget.content_bytes, reader.bytes_read());
    if (end == ContentReadEnd::Stopped && (walk.cancelled() || walk.budget.ran_out())) return std::nullopt;
    if (end == ContentReadEnd::Complete) {
        ContentDraws draws = operators.finish();
        draws.separable = !followed || reader.between_operations();
        return draws;
    }
    ContentDraws nothing;  // a content that does not parse counts for nothing
    nothing.end = end;
    // What does not parse on its own may go on in the next stream.
    nothing.separable = !followed || end != ContentReadEnd::Unparsable;
    return nothing;
}

bool walk_form(Walk& walk, const XObjectEntry& form, const SharedTable& drawing_table, const TransformMatrix& ctm,
               FormPath& path, unsigned depth);

// Records the images that `draws` holds and walks its forms, each use
// charged to the budget. False when the budget ran out.
bool apply_draws(Walk& walk, const ContentDraws& draws, const SharedTable& table, FormPath& path, unsigned depth) {
    if (draws.end == ContentReadEnd::Unparsable) return true;
    if (draws.end == ContentReadEnd::Stopped) return false;
    for (auto& [name, size] : draws.images) {
        if (!(size.width > 0)) continue;
        if (walk.budget.operators == 0) return false;
        --walk.budget.operators;
        enlarge(walk.sizes, table->at(name).object.getObjGen(), size);
    }
    for (auto& [name, placements] : draws.forms) {
        const XObjectEntry& form = table->at(name);
        const QPDFObjGen id = form.object.getObjGen();
        // A form is never entered inside itself; one below the depth bound
        // would draw nothing.
        if (path.contains(id) || depth >= MAX_FORM_DEPTH) continue;
        for (auto& [linear, ctm] : placements) {
            if (walk.budget.operators == 0 || walk.budget.form_visits == 0) return false;
            --walk.budget.operators;
            --walk.budget.form_visits;
            path.insert(id);
            const bool within = walk_form(walk, form, table, ctm, path, depth + 1);
            path.erase(id);
            if (!within) return false;
        }
    }
    return true;
}

bool walk_form(Walk& walk, const XObjectEntry& form, const SharedTable& drawing_table, const TransformMatrix& ctm,
               FormPath& path, unsigned depth) {
    if (depth > MAX_FORM_DEPTH) return true;
    if (walk.cancelled()) return false;
    SharedTable table = drawing_table;
    TransformMatrix start;
    try {
        QPDFObjectHandle object = form.object;
        QPDFObjectHandle dict = object.getDict();
        if (dict.hasKey("/Resources")) {
            if (auto own = resolve_dictionary(dict.getKey("/Resources"))) {
                auto& cached = walk.form_tables[object.getObjGen()];
                if (!cached) cached = xobject_table(*own);
                table = cached;
            }
        }
        start = multiply_matrix(form_matrix(dict), ctm);
    } catch (const std::exception&) {
        return true;  // an unreadable form draws nothing
    }
    const MatrixState state{start, start, {}};
    const std::optional<StreamKey> key = stream_key(form.object, state, false);
    std::shared_ptr<const ContentDraws> draws = kept_draws(walk, key, *table);
    if (!draws) {
        auto feed = [&](ContentReader& reader) { return static_cast<bool>(pipe_decoded_stream(form.object, reader)); };
        std::optional<ContentDraws> read = read_draws(walk, feed, *table, state, false);
        if (!read) return false;
        draws = keep_draws(walk, key, std::move(*read));
    }
    return apply_draws(walk, *draws, table, path, depth);
}

// Feeds one of a page's streams: decoded, or as stored when it cannot be
// decoded. A stream is found not to decode only as it is read, and what the
// decoding gave of it cannot be taken back: `again` then asks for the read
// to be done once more, now with that stream as stored.
bool feed_page_stream(Walk& walk, QPDFObjectHandle stream, ContentReader& reader, bool& again) {
    const QPDFObjGen id = stream.getObjGen();
    if (!walk.undecodable.contains(id)) {
        const std::uint64_t before = reader.bytes_read();
        if (pipe_decoded_stream(stream, reader) || reader.ended()) return true;
        walk.undecodable.insert(id);
        if (reader.bytes_read() != before) {
            again = true;
            return false;
        }
    }
    pipe_stored_stream(stream, reader);
    return true;
}

// Reads until no stream turned out not to decode.
std::optional<ContentDraws> read_page_content(Walk& walk, const std::function<bool(ContentReader&, bool&)>& feed,
                                              const XObjectTable& table, const MatrixState& state, bool followed) {
    for (;;) {
        bool again = false;
        std::optional<ContentDraws> draws =
            read_draws(walk, [&](ContentReader& reader) { return feed(reader, again); }, table, state, followed);
        if (!again) return draws;
    }
}

// A page's content: its streams joined by line feeds, all read at once.
std::optional<ContentDraws> read_joined_page(Walk& walk, const std::vector<QPDFObjectHandle>& streams,
                                             const XObjectTable& table) {
    auto feed = [&](ContentReader& reader, bool& again) {
        static const unsigned char line_feed = '\n';
        try {
            for (std::size_t i = 0; i < streams.size() && !reader.ended(); ++i) {
                if (i > 0) reader.write(&line_feed, 1);
                if (!feed_page_stream(walk, streams[i], reader, again)) return false;
            }
        } catch (const std::exception&) {
            // The reader ended the read; it tells how.
        }
        return true;
    };
    return read_page_content(walk, feed, table, MatrixState{}, false);
}

// A page's content, one stream at a time, each begun in the state the one
// before it left: a stream that several pages show is read once for all
// those that reach it in the same state.
std::optional<ContentDraws> read_page(Walk& walk, const std::vector<QPDFObjectHandle>& streams,
                                      const XObjectTable& table) {
    ContentDraws page;
    MatrixState state;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const bool followed = i + 1 < streams.size();
        const std::optional<StreamKey> key = stream_key(streams[i], state, followed);
        std::shared_ptr<const ContentDraws> draws = kept_draws(walk, key, table);
        if (!draws) {
            auto feed = [&](ContentReader& reader, bool& again) {
                return feed_page_stream(walk, streams[i], reader, again);
            };
            std::optional<ContentDraws> read = read_page_content(walk, feed, table, state, followed);
            if (!read) return std::nullopt;
            draws = keep_draws(walk, key, std::move(*read));
        }
        if (!draws->separable) return read_joined_page(walk, streams, table);
        if (draws->end != ContentReadEnd::Complete) {
            ContentDraws ended;
            ended.end = draws->end;
            return ended;
        }
        add_draws(page, *draws);
        state = draws->after;
    }
    return page;
}

bool walk_page(Walk& walk, QPDFObjectHandle page, QPDFObjectHandle resources) {
    if (walk.cancelled()) return false;
    const SharedTable table = xobject_table(resources);
    std::optional<ContentDraws> draws = read_page(walk, page_content_streams(page), *table);
    FormPath path;
    return draws && apply_draws(walk, *draws, table, path, 0);
}

// Every image that the resources can draw, directly or through the forms they
// hold. A form without resources of its own draws from the same ones.
void add_drawable_images(QPDFObjectHandle resources, std::set<QPDFObjGen>& images) {
    std::vector<QPDFObjectHandle> pending{resources};
    std::set<QPDFObjGen> forms;
    while (!pending.empty()) {
        QPDFObjectHandle current = pending.back();
        pending.pop_back();
        const SharedTable table = xobject_table(current);
        for (auto& [name, entry] : *table) {
            const QPDFObjGen id = entry.object.getObjGen();
            if (!entry.form) {
                images.insert(id);
            } else if (forms.insert(id).second) {
                try {
                    QPDFObjectHandle object = entry.object;
                    QPDFObjectHandle dict = object.getDict();
                    if (dict.hasKey("/Resources"))
                        if (auto own = resolve_dictionary(dict.getKey("/Resources"))) pending.push_back(*own);
                } catch (const std::exception&) {
                }
            }
        }
    }
}

}  // namespace

bool collect_drawn_image_sizes(QPDF&, std::string_view content, QPDFObjectHandle resources,
                               const TransformMatrix& start, DrawnSizeMap& sizes, FormPath& form_path,
                               unsigned depth, ContentBudget& budget) {
    if (depth > MAX_FORM_DEPTH) return true;
    Walk walk{sizes, budget};
    const SharedTable table = xobject_table(resources);
    auto feed = [&](ContentReader& reader) {
        write_content(content, reader);
        return true;
    };
    std::optional<ContentDraws> draws = read_draws(walk, feed, *table, MatrixState{start, start, {}}, false);
    return draws && apply_draws(walk, *draws, table, form_path, depth);
}

DrawnSizeMap collect_document_drawn_sizes(QPDF& pdf, ContentBudget& budget, const std::atomic<bool>* cancel) {
    DrawnSizeMap sizes;
    std::set<QPDFObjGen> unmeasured;
    Walk walk{sizes, budget, cancel};
    for (auto& page : page_objects(pdf)) {
        if (walk.cancelled()) return {};
        try {
            auto resources = page_resources(page);
            if (!resources) continue;
            // A page whose resources reach no image draws none: most pages of
            // a text document. Its content need not be decoded nor parsed.
            std::set<QPDFObjGen> drawable;
            add_drawable_images(*resources, drawable);
            if (drawable.empty()) continue;
            if (!walk_page(walk, page, *resources)) unmeasured.insert(drawable.begin(), drawable.end());
        } catch (const std::exception&) {
        }
    }
    for (const QPDFObjGen& id : unmeasured) sizes.erase(id);
    return sizes;
}

}  // namespace quorvel
