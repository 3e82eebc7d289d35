#include "Merge.h"

#include <qpdf/Pipeline.hh>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "Document.h"
#include "FileSystem.h"
#include "HeldFile.h"
#include "Object.h"
#include "PageTree.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Each input's objects get numbers of their own: inputs one after another,
// and within an input the page objects first take the smallest of their
// numbers in page order. The numbers order the merge; the save numbers the
// written objects afresh.
struct MergedObject {
    std::size_t input = 0;
    QPDFObjectHandle object;
};

struct Collected {
    std::vector<Document> inputs;  // kept open: copied streams read from them at the save
    std::vector<std::map<QPDFObjGen, std::uint32_t>> numbers;  // per input: old id -> merged number
    std::map<std::uint32_t, MergedObject> objects;
    std::map<std::uint32_t, MergedObject> pages;
};

std::optional<std::string> type_of(QPDFObjectHandle object) {
    if (object.isStream()) return name_value(object.getDict(), "/Type");
    return name_value(object, "/Type");
}

// Page objects first hand their old numbers out among themselves in page
// order, then every object is numbered from `start` in old-number order.
std::map<QPDFObjGen, std::uint32_t> renumbering(QPDF& pdf, const std::vector<QPDFObjGen>& page_ids,
                                                std::uint32_t start) {
    std::set<QPDFObjGen> all;
    for (auto& object : pdf.getAllObjects()) all.insert(object.getObjGen());
    std::set<QPDFObjGen> pages(page_ids.begin(), page_ids.end());
    all.insert(pages.begin(), pages.end());
    std::map<QPDFObjGen, std::uint32_t> numbers;
    auto next_page = page_ids.begin();
    std::uint32_t number = start;
    for (auto id : all) {
        if (pages.count(id)) {
            while (numbers.count(*next_page)) ++next_page;  // a page listed twice keeps its first place
            numbers.emplace(*next_page++, number++);
        } else {
            numbers.emplace(id, number++);
        }
    }
    return numbers;
}

Result<void> collect(Collected& merge, Document document, std::uint32_t& start) {
    QPDF& pdf = *document.pdf;
    push_inherited_attributes(pdf);
    std::vector<QPDFObjGen> page_ids;
    for (auto& [number, id] : page_map(pdf)) page_ids.push_back(id);
    auto numbers = renumbering(pdf, page_ids, start);
    const std::size_t input = merge.inputs.size();
    std::uint32_t highest = start - 1;
    for (auto& [id, number] : numbers) {
        highest = std::max(highest, number);
        QPDFObjectHandle object = pdf.getObject(id);
        merge.objects[number] = {input, object};
    }
    for (auto id : page_ids) {
        QPDFObjectHandle page = pdf.getObject(id);
        if (page.isNull()) return fail(object_not_found_text(id));
        merge.pages[numbers.at(id)] = {input, page};
    }
    start = highest + 1;
    merge.numbers.push_back(std::move(numbers));
    merge.inputs.push_back(std::move(document));
    return {};
}

// Streams carry their raw, still filtered bytes over from the input at the save.
class RawStreamCopy : public QPDFObjectHandle::StreamDataProvider {
  public:
    RawStreamCopy(Document input, QPDFObjectHandle source) : input_(std::move(input)), source_(source) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override {
        bool filtered = false;
        if (!source_.pipeStreamData(pipeline, &filtered, 0, qpdf_dl_none, true, false))
            throw std::runtime_error("cannot read the stream data of object " + source_.unparse());
    }

  private:
    Document input_;  // the stream reads from its document and that document's bytes
    QPDFObjectHandle source_;
};

// Writes the merged objects into a fresh document, each input's references
// turned into references to the merged objects (null where the object was left out).
class ObjectCopier {
  public:
    ObjectCopier(Collected& merge, QPDF& target) : merge_(merge), target_(target) {}

    // Reserves the merged object's place; its content comes with fill(). The
    // placeholder must not be null: the object model drops a dictionary entry
    // whose value is null, even through a reference.
    void reserve(std::uint32_t number, QPDFObjectHandle source) {
        placed_[number] = source.isStream() ? QPDFObjectHandle::newStream(&target_)
                                            : target_.makeIndirectObject(QPDFObjectHandle::newDictionary());
    }

    QPDFObjectHandle placed(std::uint32_t number) { return placed_.at(number); }

    void fill(std::uint32_t number, MergedObject merged, QPDFObjectHandle value) {
        QPDFObjectHandle target = placed_.at(number);
        if (target.isStream()) {
            QPDFObjectHandle dict = copy(merged.input, merged.object.getDict());
            target.replaceDict(dict);
            target.replaceStreamData(std::make_shared<RawStreamCopy>(merge_.inputs[merged.input], merged.object),
                                     dict.getKey("/Filter"), dict.getKey("/DecodeParms"));
        } else {
            target_.replaceObject(target.getObjGen(), value);
        }
    }

    // A direct copy of `value` that lives in the target document.
    QPDFObjectHandle copy(std::size_t input, QPDFObjectHandle value) {
        if (value.isIndirect()) {
            auto& numbers = merge_.numbers[input];
            auto number = numbers.find(value.getObjGen());
            if (number == numbers.end()) return QPDFObjectHandle::newNull();
            auto found = placed_.find(number->second);
            return found == placed_.end() ? QPDFObjectHandle::newNull() : found->second;
        }
        return copy_direct(input, value);
    }

    QPDFObjectHandle copy_direct(std::size_t input, QPDFObjectHandle value) {
        switch (value.getTypeCode()) {
            case ::ot_array: {
                QPDFObjectHandle array = QPDFObjectHandle::newArray();
                for (auto& item : value.aitems()) array.appendItem(copy(input, item));
                return array;
            }
            case ::ot_dictionary: {
                QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
                for (auto& [key, item] : value.ditems()) dict.replaceKey(key, copy(input, item));
                return dict;
            }
            case ::ot_boolean: return QPDFObjectHandle::newBool(value.getBoolValue());
            case ::ot_integer: return QPDFObjectHandle::newInteger(value.getIntValue());
            case ::ot_real: return QPDFObjectHandle::newReal(value.getRealValue());
            case ::ot_name: return QPDFObjectHandle::newName(value.getName());
            case ::ot_string: return QPDFObjectHandle::newString(value.getStringValue());
            default: return QPDFObjectHandle::newNull();
        }
    }

  private:
    Collected& merge_;
    QPDF& target_;
    std::map<std::uint32_t, QPDFObjectHandle> placed_;
};

// The merged document starts from an empty PDF 1.5; its placeholder catalog
// and page tree become unreachable once the trailer names the kept catalog.
// The object model reads from this text for as long as the document lives.
const std::string& empty_pdf_1_5() {
    static const std::string text = [] {
        std::string pdf = "%PDF-1.5\n";
        const std::string objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"};
        std::string xref = "xref\n0 3\n0000000000 65535 f \n";
        for (std::size_t i = 0; i < 2; ++i) {
            std::string offset = std::to_string(pdf.size());
            xref += std::string(10 - offset.size(), '0') + offset + " 00000 n \n";
            pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        const std::string start = std::to_string(pdf.size());
        return pdf + xref + "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + start + "\n%%EOF\n";
    }();
    return text;
}

Result<Document> merged_document(Collected& merge) {
    std::optional<std::uint32_t> catalog;
    std::vector<std::uint32_t> others;
    std::vector<std::uint32_t> pages_nodes;
    for (auto& [number, merged] : merge.objects) {
        auto type = type_of(merged.object);
        if (type == "Page" || merge.pages.count(number)) continue;
        if (type == "Pages") {
            pages_nodes.push_back(number);
            continue;
        }
        if (type == "Catalog") {
            if (!catalog) catalog = number;
            continue;
        }
        if (type == "Outline" || type == "Outlines") continue;
        others.push_back(number);
    }
    if (pages_nodes.empty()) return fail("Pages root not found");
    // The kept root is the one the kept catalog names: the first Pages object
    // by number may be an intermediate node of the first input's tree.
    std::optional<std::uint32_t> root = pages_nodes.front();
    if (catalog) {
        auto kept = merge.objects.at(*catalog);
        QPDFObjectHandle named =
            kept.object.isDictionary() ? kept.object.getKey("/Pages") : QPDFObjectHandle::newNull();
        if (named.isIndirect()) {
            auto& numbers = merge.numbers[kept.input];
            auto number = numbers.find(named.getObjGen());
            if (number != numbers.end() &&
                std::find(pages_nodes.begin(), pages_nodes.end(), number->second) != pages_nodes.end())
                root = number->second;
        }
    }

    auto target = new_pdf();
    target->processMemoryFile("merged PDF", empty_pdf_1_5().data(), empty_pdf_1_5().size());
    ObjectCopier copier(merge, *target);
    for (auto number : others) copier.reserve(number, merge.objects.at(number).object);
    for (auto& [number, page] : merge.pages) copier.reserve(number, page.object);
    MergedObject kept_root = merge.objects.at(*root);
    copier.reserve(*root, kept_root.object);
    if (catalog) copier.reserve(*catalog, merge.objects.at(*catalog).object);

    for (auto number : others) {
        MergedObject merged = merge.objects.at(number);
        QPDFObjectHandle value =
            merged.object.isStream() ? QPDFObjectHandle() : copier.copy_direct(merged.input, merged.object);
        copier.fill(number, merged, value);
    }
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (auto& [number, page] : merge.pages) {
        if (!page.object.isDictionary()) return fail(wrong_type_text("Dictionary", page.object));
        QPDFObjectHandle copy = copier.copy_direct(page.input, page.object);
        copy.replaceKey("/Parent", copier.placed(*root));
        copier.fill(number, page, copy);
        kids.appendItem(copier.placed(number));
    }
    if (!kept_root.object.isDictionary()) return fail(wrong_type_text("Dictionary", kept_root.object));
    QPDFObjectHandle root_copy = copier.copy_direct(kept_root.input, kept_root.object);
    root_copy.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(merge.pages.size())));
    root_copy.replaceKey("/Kids", kids);
    copier.fill(*root, kept_root, root_copy);

    if (!catalog) return fail("Catalog not found");
    MergedObject kept_catalog = merge.objects.at(*catalog);
    if (!kept_catalog.object.isDictionary()) return fail(wrong_type_text("Dictionary", kept_catalog.object));
    QPDFObjectHandle catalog_copy = copier.copy_direct(kept_catalog.input, kept_catalog.object);
    catalog_copy.replaceKey("/Pages", copier.placed(*root));
    catalog_copy.removeKey("/Outlines");
    copier.fill(*catalog, kept_catalog, catalog_copy);

    QPDFObjectHandle trailer = target->getTrailer();
    trailer.replaceKey("/Root", copier.placed(*catalog));

    Document document;
    document.pdf = target;
    document.description = "merged PDF";
    for (auto& input : merge.inputs)
        if (input.file) document.read_from.push_back(input.file);
    return document;
}

// A file given more than once is held as that many documents at once: each
// further copy counts toward the memory budget as an input of its own.
void count_further_copy(const Document& document, std::vector<std::pair<dev_t, ino_t>>& opened) {
    struct stat info {};
    if (!document.file || ::fstat(document.file->file->fd.get(), &info) != 0) return;
    const auto copies = static_cast<unsigned>(std::count(opened.begin(), opened.end(), std::pair(info.st_dev, info.st_ino)));
    opened.emplace_back(info.st_dev, info.st_ino);
    if (copies > 0) count_as_memory_input(*document.file->file, MemoryInput::Pdf, copies);
}

}  // namespace

Result<void> merge_documents(const std::vector<fs::path>& inputs, const fs::path& output,
                             const std::vector<std::optional<std::string>>& passwords, ExistingOutput existing) {
    if (inputs.size() < 2) return fail("Select at least two PDFs");
    Collected merge;
    Document merged;
    try {
        std::uint32_t start = 1;
        std::vector<std::pair<dev_t, ino_t>> opened;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const std::optional<std::string> password = i < passwords.size() ? passwords[i] : std::nullopt;
            auto document = open_document(inputs[i], password);
            if (!document) return fail(document.error());
            count_further_copy(*document, opened);
            if (auto collected = collect(merge, std::move(*document), start); !collected) return collected;
        }
        auto built = merged_document(merge);
        if (!built) return fail(built.error());
        merged = std::move(*built);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return save_document_atomically(std::move(merged), output, existing, output_permissions(inputs));
}

}  // namespace quorvel
