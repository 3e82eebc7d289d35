#include "DrawnSize.h"

#include <qpdf/Pipeline.hh>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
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

void record_image(QPDFObjGen id, const TransformMatrix& ctm, DrawnSizeMap& sizes) {
    double width = std::hypot(ctm.a, ctm.b);
    double height = std::hypot(ctm.c, ctm.d);
    if (!(width > 0) || !(height > 0)) return;
    enlarge(sizes, id, {width, height});
}

// A form that a stream draws, walked once that stream has been read whole.
struct DrawnForm {
    QPDFObjectHandle form;
    SharedTable drawing_table;  // the resources of the stream that draws it
    TransformMatrix ctm;
};

// The document's walk: where sizes go, what is left of the page's budget, and
// the resources of the forms met so far.
struct Walk {
    DrawnSizeMap& sizes;
    WalkBudget& budget;
    std::map<QPDFObjGen, SharedTable> form_tables;
};

// The operators of one stream; answers false once the budget has run out.
// Sizes are kept apart until the stream has been read whole, since a stream
// that turns out not to parse counts for nothing.
class StreamOperators {
  public:
    StreamOperators(const SharedTable& table, const TransformMatrix& start, const FormPath& path, unsigned depth,
                    WalkBudget& budget)
        : table_(table), start_(start), ctm_(start), path_(path), depth_(depth), budget_(budget) {}

    bool on_operator(const ContentOperator& op) {
        if (budget_.operators == 0) return false;
        --budget_.operators;
        if (op.op == "q") {
            if (stack_.size() >= MAX_GRAPHICS_STATE_DEPTH) return false;
            stack_.push_back(ctm_);
        } else if (op.op == "Q") {
            ctm_ = start_;
            if (!stack_.empty()) {
                ctm_ = stack_.back();
                stack_.pop_back();
            }
        } else if (op.op == "cm") {
            if (op.operand_count != 6) return true;
            double m[6];
            for (int i = 0; i < 6; ++i) {
                auto* v = std::get_if<double>(&op.operands[i]);
                if (!v) return true;
                m[i] = static_cast<float>(*v);
            }
            ctm_ = multiply_matrix({m[0], m[1], m[2], m[3], m[4], m[5]}, ctm_);
        } else if (op.op == "Do") {
            if (op.operand_count == 0) return true;
            auto* name = std::get_if<std::string>(&op.operands[0]);
            if (!name) return true;
            auto entry = table_->find(*name);
            if (entry == table_->end()) return true;
            const QPDFObjGen id = entry->second.object.getObjGen();
            if (!entry->second.form) {
                record_image(id, ctm_, sizes);
            } else if (!path_.contains(id) && depth_ < MAX_FORM_DEPTH) {
                // A form is never entered inside itself; one below the depth
                // bound would draw nothing.
                if (budget_.form_visits == 0) return false;
                --budget_.form_visits;
                forms.push_back({entry->second.object, table_, ctm_});
            }
        }
        return true;
    }

    DrawnSizeMap sizes;
    std::vector<DrawnForm> forms;

  private:
    const SharedTable& table_;
    const TransformMatrix start_;
    TransformMatrix ctm_;
    std::vector<TransformMatrix> stack_;
    const FormPath& path_;
    const unsigned depth_;
    WalkBudget& budget_;
};

// Feeds a stream's content to the reader; false when it cannot be decoded.
using ContentFeed = std::function<bool(ContentReader&)>;

bool walk_form(Walk& walk, const DrawnForm& form, FormPath& path, unsigned depth);

// Reads one stream's content through `feed`, then walks the forms it draws.
// False when the budget ran out.
bool walk_content(Walk& walk, const ContentFeed& feed, const SharedTable& table, const TransformMatrix& start,
                  FormPath& path, unsigned depth) {
    if (depth > MAX_FORM_DEPTH) return true;
    StreamOperators operators(table, start, path, depth, walk.budget);
    ContentReader reader([&](const ContentOperator& op) { return operators.on_operator(op); },
                         walk.budget.content_bytes);
    const bool decoded = feed(reader);
    ContentReadEnd end = reader.ended() ? *reader.ended() : decoded ? reader.close() : ContentReadEnd::Unparsable;
    walk.budget.content_bytes -= std::min(walk.budget.content_bytes, reader.bytes_read());
    if (end == ContentReadEnd::Stopped) return false;
    if (end != ContentReadEnd::Complete) return true;  // nothing of this stream counts
    for (auto& [id, size] : operators.sizes) enlarge(walk.sizes, id, size);
    for (const DrawnForm& form : operators.forms) {
        const QPDFObjGen id = form.form.getObjGen();
        path.insert(id);
        const bool within = walk_form(walk, form, path, depth + 1);
        path.erase(id);
        if (!within) return false;
    }
    return true;
}

bool walk_form(Walk& walk, const DrawnForm& form, FormPath& path, unsigned depth) {
    SharedTable table = form.drawing_table;
    TransformMatrix start;
    try {
        QPDFObjectHandle object = form.form;
        QPDFObjectHandle dict = object.getDict();
        if (dict.hasKey("/Resources")) {
            if (auto own = resolve_dictionary(dict.getKey("/Resources"))) {
                auto& cached = walk.form_tables[form.form.getObjGen()];
                if (!cached) cached = xobject_table(*own);
                table = cached;
            }
        }
        start = multiply_matrix(form_matrix(dict), form.ctm);
    } catch (const std::exception&) {
        return true;  // an unreadable form draws nothing
    }
    auto feed = [&](ContentReader& reader) { return static_cast<bool>(pipe_decoded_stream(form.form, reader)); };
    return walk_content(walk, feed, table, start, path, depth);
}

bool pipe_raw_stream(QPDFObjectHandle stream, Pipeline& sink) {
    try {
        return stream.pipeStreamData(&sink, 0, qpdf_dl_none, true, false);
    } catch (const std::exception&) {
        return false;
    }
}

// A page's content: its streams joined by line feeds, each decoded, or as
// stored when it cannot be decoded. Which ones decode is learnt before reading,
// since what has been read of a stream cannot be taken back.
bool walk_page(Walk& walk, QPDFObjectHandle page, QPDFObjectHandle resources) {
    const std::vector<QPDFObjectHandle> streams = page_content_streams(page);
    std::vector<bool> decodes;
    for (auto& stream : streams) {
        ByteCounter counter(walk.budget.content_bytes);
        const bool decoded = static_cast<bool>(pipe_decoded_stream(stream, counter));
        if (counter.over()) return false;
        decodes.push_back(decoded);
    }
    auto feed = [&](ContentReader& reader) {
        static const unsigned char line_feed = '\n';
        try {
            for (std::size_t i = 0; i < streams.size() && !reader.ended(); ++i) {
                if (i > 0) reader.write(&line_feed, 1);
                if (decodes[i]) pipe_decoded_stream(streams[i], reader);
                else pipe_raw_stream(streams[i], reader);
            }
        } catch (const std::exception&) {
            // The reader ended the read; it tells how.
        }
        return true;
    };
    FormPath path;
    return walk_content(walk, feed, xobject_table(resources), TransformMatrix{}, path, 0);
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
                               unsigned depth, WalkBudget& budget) {
    Walk walk{sizes, budget, {}};
    auto feed = [&](ContentReader& reader) {
        write_content(content, reader);
        return true;
    };
    return walk_content(walk, feed, xobject_table(resources), start, form_path, depth);
}

DrawnSizeMap collect_document_drawn_sizes(QPDF& pdf, const WalkBudget& page_budget) {
    DrawnSizeMap sizes;
    std::set<QPDFObjGen> unmeasured;
    WalkBudget budget;
    Walk walk{sizes, budget, {}};
    for (auto& page : page_objects(pdf)) {
        try {
            auto resources = page_resources(page);
            if (!resources) continue;
            // A page whose resources reach no image draws none: most pages of
            // a text document. Its content need not be decoded nor parsed.
            std::set<QPDFObjGen> drawable;
            add_drawable_images(*resources, drawable);
            if (drawable.empty()) continue;
            budget = page_budget;
            if (!walk_page(walk, page, *resources)) unmeasured.insert(drawable.begin(), drawable.end());
        } catch (const std::exception&) {
        }
    }
    for (const QPDFObjGen& id : unmeasured) sizes.erase(id);
    return sizes;
}

}  // namespace quorvel
