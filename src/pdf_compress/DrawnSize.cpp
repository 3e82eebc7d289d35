#include "DrawnSize.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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

// An operand as far as the walk cares: a number, a name, or something else.
using Operand = std::variant<std::monostate, double, std::string>;

struct Operation {
    std::string op;  // only "q", "Q", "cm" and "Do" are kept
    std::vector<Operand> operands;
};

// Tokenises a content stream; none when it does not parse.
std::optional<std::vector<Operation>> parse_operations(std::string_view content) {
    std::vector<Operation> ops;
    try {
        auto input = std::make_shared<BufferInputSource>(
            "content", std::string(content.data(), content.size()));
        QPDFTokenizer tokenizer;
        tokenizer.allowEOF();
        std::vector<Operand> operands;
        int nesting = 0;  // inside an array, dictionary or brace operand
        for (;;) {
            QPDFTokenizer::Token token = tokenizer.readToken(input, "content", false);
            auto type = token.getType();
            if (type == QPDFTokenizer::tt_eof) break;
            if (type == QPDFTokenizer::tt_bad) return std::nullopt;
            switch (type) {
                case QPDFTokenizer::tt_array_open:
                case QPDFTokenizer::tt_dict_open:
                case QPDFTokenizer::tt_brace_open:
                    ++nesting;
                    break;
                case QPDFTokenizer::tt_array_close:
                case QPDFTokenizer::tt_dict_close:
                case QPDFTokenizer::tt_brace_close:
                    if (nesting == 0) return std::nullopt;
                    if (--nesting == 0) operands.emplace_back(std::monostate{});
                    break;
                case QPDFTokenizer::tt_integer:
                case QPDFTokenizer::tt_real:
                    if (nesting == 0) operands.emplace_back(std::strtod(token.getValue().c_str(), nullptr));
                    break;
                case QPDFTokenizer::tt_name:
                    if (nesting == 0) operands.emplace_back(token.getValue());
                    break;
                case QPDFTokenizer::tt_word: {
                    if (nesting > 0) break;  // true, false and null inside compound operands
                    const std::string& word = token.getValue();
                    if (word == "true" || word == "false" || word == "null") {
                        operands.emplace_back(std::monostate{});
                        break;
                    }
                    if (word == "ID") tokenizer.expectInlineImage(input);
                    if (word == "q" || word == "Q" || word == "cm" || word == "Do")
                        ops.push_back({word, std::move(operands)});
                    operands.clear();
                    break;
                }
                case QPDFTokenizer::tt_space:
                case QPDFTokenizer::tt_comment:
                    break;
                default:  // strings, inline image data
                    if (nesting == 0) operands.emplace_back(std::monostate{});
                    break;
            }
        }
        if (nesting != 0) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return ops;
}

void record_image(QPDFObjGen id, const TransformMatrix& ctm, DrawnSizeMap& sizes) {
    double width = std::hypot(ctm.a, ctm.b);
    double height = std::hypot(ctm.c, ctm.d);
    if (!(width > 0) || !(height > 0)) return;
    auto [it, inserted] = sizes.try_emplace(id, DrawnSize{width, height});
    if (!inserted) {
        it->second.width = std::fmax(it->second.width, width);
        it->second.height = std::fmax(it->second.height, height);
    }
}

void paint_xobject(QPDF& pdf, const std::string& name, QPDFObjectHandle resources, const TransformMatrix& ctm,
                   DrawnSizeMap& sizes, FormPath& form_path, unsigned depth) {
    if (!resources.isDictionary()) return;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) return;
    QPDFObjectHandle target = xobjects.getKey(name);
    if (!target.isIndirect() || !target.isStream()) return;
    QPDFObjectHandle dict = target.getDict();
    auto subtype = name_value(dict, "/Subtype");
    if (subtype == "Image") {
        record_image(target.getObjGen(), ctm, sizes);
    } else if (subtype == "Form") {
        QPDFObjGen id = target.getObjGen();
        if (form_path.contains(id)) return;
        form_path.insert(id);
        QPDFObjectHandle form_resources = resources;
        if (dict.hasKey("/Resources"))
            if (auto own = resolve_dictionary(dict.getKey("/Resources"))) form_resources = *own;
        if (auto content = decoded_stream_data(target))
            collect_drawn_image_sizes(pdf, *content, form_resources, multiply_matrix(form_matrix(dict), ctm), sizes,
                                      form_path, depth + 1);
        form_path.erase(id);
    }
}

}  // namespace

void collect_drawn_image_sizes(QPDF& pdf, std::string_view content, QPDFObjectHandle resources,
                               const TransformMatrix& start, DrawnSizeMap& sizes, FormPath& form_path,
                               unsigned depth) {
    if (depth > MAX_FORM_DEPTH) return;
    auto ops = parse_operations(content);
    if (!ops) return;
    TransformMatrix ctm = start;
    std::vector<TransformMatrix> stack;
    for (auto& op : *ops) {
        if (op.op == "q") {
            stack.push_back(ctm);
        } else if (op.op == "Q") {
            ctm = start;
            if (!stack.empty()) {
                ctm = stack.back();
                stack.pop_back();
            }
        } else if (op.op == "cm") {
            if (op.operands.size() != 6) continue;
            double m[6];
            bool numbers = true;
            for (int i = 0; i < 6; ++i) {
                if (auto* v = std::get_if<double>(&op.operands[i])) m[i] = static_cast<float>(*v);
                else numbers = false;
            }
            if (!numbers) continue;
            ctm = multiply_matrix({m[0], m[1], m[2], m[3], m[4], m[5]}, ctm);
        } else if (op.op == "Do") {
            if (op.operands.empty()) continue;
            auto* name = std::get_if<std::string>(&op.operands[0]);
            if (!name) continue;
            try {
                paint_xobject(pdf, *name, resources, ctm, sizes, form_path, depth);
            } catch (const std::exception&) {
                // An unreadable XObject draws nothing.
            }
        }
    }
}

DrawnSizeMap collect_document_drawn_sizes(QPDF& pdf) {
    DrawnSizeMap sizes;
    for (auto& page : page_objects(pdf)) {
        try {
            auto resources = page_resources(page);
            if (!resources) continue;
            FormPath path;
            collect_drawn_image_sizes(pdf, page_content(page), *resources, TransformMatrix{}, sizes, path, 0);
        } catch (const std::exception&) {
        }
    }
    return sizes;
}

}  // namespace quorvel
