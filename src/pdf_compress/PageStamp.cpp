#include "PageStamp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "Document.h"
#include "FileSystem.h"
#include "Object.h"
#include "PageTree.h"
#include "Save.h"
#include "StateBalance.h"

namespace quorvel {

namespace {

using Handle = QPDFObjectHandle;

// A copy of the resources the page draws with, which the stamp may extend.
Handle resources_copy(Handle page) {
    auto resources = page_resources(page);
    return resources ? resources->shallowCopy() : Handle::newDictionary();
}

Handle font_map_copy(Handle resources) {
    Handle fonts = resources.getKey("/Font");
    return fonts.isDictionary() ? fonts.shallowCopy() : Handle::newDictionary();
}

// Small streams of repeated q or Q, shared by every page that needs the same.
class Wrappers {
  public:
    explicit Wrappers(QPDF& pdf) : pdf_(pdf) {}
    Handle get(const std::string& op, std::size_t times) {
        std::string content;
        for (std::size_t i = 0; i < times; ++i) content += op + "\n";
        auto found = made_.find(content);
        if (found != made_.end()) return found->second;
        Handle stream = pdf_.newStream(content);
        made_.emplace(content, stream);
        return stream;
    }

  private:
    QPDF& pdf_;
    std::map<std::string, Handle> made_;
};

// The page's content, wrapped so that whatever state it leaves behind is
// undone, followed by the stamp.
void append_stamp(Handle page, Handle stamp, Wrappers& wrappers, ContentBalances& balances) {
    Handle contents = page.getKey("/Contents");
    std::vector<Handle> own;
    if (contents.isArray()) own = contents.getArrayAsVector();
    else if (contents.isIndirect() && contents.isStream()) own.push_back(contents);

    std::vector<Handle> items;
    if (!own.empty()) {
        const StateBalance balance = content_state_balance(own, balances);
        items.push_back(wrappers.get("q", balance.unmatched_restores + 1));
        items.insert(items.end(), own.begin(), own.end());
        items.push_back(wrappers.get("Q", balance.unclosed_saves + 1));
    }
    items.push_back(stamp);
    page.replaceKey("/Contents", Handle::newArray(items));
}

// The page as a reader shows it, turned by its rotation: the shown box, with
// its lower-left corner at 0 0, and the matrix that takes the shown page's
// coordinates into the page's own.
struct ShownPage {
    VisibleBox box;
    std::array<double, 6> matrix;
};

ShownPage turned(const VisibleBox& box, int rotation) {
    const double right = box.left + box.width, top = box.bottom + box.height;
    const VisibleBox upright{0, 0, box.width, box.height}, sideways{0, 0, box.height, box.width};
    switch (rotation) {
        case 90: return {sideways, {0, 1, -1, 0, right, box.bottom}};
        case 180: return {upright, {-1, 0, 0, -1, right, top}};
        case 270: return {sideways, {0, -1, 1, 0, box.left, top}};
        default: return {box, {1, 0, 0, 1, 0, 0}};
    }
}

// The stamp in the orientation the page is shown in. An upright page gets
// the tool's operations as they are, placed in its own coordinates.
std::vector<ContentOperation> shown_operations(Handle page, const PageStamp& stamp, std::size_t number,
                                               std::size_t count) {
    const auto box = visible_box(page);
    const int rotation = displayed_rotation(page);
    // Without a box there is no corner to turn about.
    if (!box || rotation == 0) return stamp.operations(number, count, box);
    const ShownPage shown = turned(*box, rotation);
    std::vector<ContentOperation> operations = {{{}, "q"}, {{}, "cm"}};
    for (double value : shown.matrix) operations[1].operands.push_back(placement_number(value));
    for (auto& operation : stamp.operations(number, count, shown.box)) operations.push_back(std::move(operation));
    operations.push_back({{}, "Q"});
    return operations;
}

Result<void> stamp_page(QPDF& pdf, Handle page, Handle font, const PageStamp& stamp, std::size_t number,
                        std::size_t count, Wrappers& wrappers, ContentBalances& balances) {
    Handle resources = resources_copy(page);
    Handle fonts = font_map_copy(resources);
    fonts.replaceKey("/" + stamp.font_resource, font);
    resources.replaceKey("/Font", fonts);
    page.replaceKey("/Resources", resources);

    auto content = encode_content(shown_operations(page, stamp, number, count));
    if (!content) return fail(content.error());
    append_stamp(page, pdf.newStream(*content), wrappers, balances);
    return {};
}

}  // namespace

std::optional<VisibleBox> visible_box(QPDFObjectHandle page) {
    for (const char* key : {"/CropBox", "/MediaBox"}) {
        QPDFObjectHandle box = page_attribute(page, key);
        if (!box.isArray()) continue;
        auto n = read_number_array(box.getArrayAsVector());
        if (!n || n->size() != 4) continue;
        const auto [left, right] = std::minmax((*n)[0], (*n)[2]);
        const auto [bottom, top] = std::minmax((*n)[1], (*n)[3]);
        return VisibleBox{left, bottom, right - left, top - bottom};
    }
    return std::nullopt;
}

int displayed_rotation(QPDFObjectHandle page) {
    QPDFObjectHandle rotate = page_attribute(page, "/Rotate");
    if (!rotate.isInteger()) return 0;
    const long long degrees = normalized_degrees(rotate.getIntValue());
    return degrees % 90 == 0 ? static_cast<int>(degrees) : 0;
}

QPDFObjectHandle placement_number(double value) {
    if (value == std::trunc(value) && std::fabs(value) < 1e15) return Handle::newInteger(static_cast<long long>(value));
    return Handle::newReal(value, 2);
}

Result<void> stamp_pages(const std::filesystem::path& input, const std::filesystem::path& output,
                         const std::optional<std::string>& password, const PageStamp& stamp,
                         ExistingOutput existing) {
    auto document = open_document(input, password);
    if (!document) return fail(document.error());
    QPDF& pdf = *document->pdf;
    try {
        Handle font = Handle::newDictionary();
        font.replaceKey("/Type", Handle::newName("/Font"));
        font.replaceKey("/Subtype", Handle::newName("/Type1"));
        font.replaceKey("/BaseFont", Handle::newName("/" + stamp.base_font));
        font = pdf.makeIndirectObject(font);

        Wrappers wrappers(pdf);
        // Pages' content is read only to count its q and Q, within one budget for the document.
        ContentBalances balances{document_content_budget(document_input_size(*document)), {}};
        const std::vector<Handle> pages = page_objects(pdf);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            Handle page = pages[i];
            if (!page.isDictionary()) return fail(wrong_type_text("Dictionary", page));
            if (auto done = stamp_page(pdf, page, font, stamp, i + 1, pages.size(), wrappers, balances); !done)
                return done;
        }
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return save_document_atomically(std::move(*document), output, existing, output_permissions({input}));
}

}  // namespace quorvel
