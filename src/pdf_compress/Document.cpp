#include "Document.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <set>

#include "FileSystem.h"
#include "Object.h"

namespace quorvel {

std::shared_ptr<QPDF> new_pdf() {
    auto pdf = std::make_shared<QPDF>();
    pdf->setSuppressWarnings(true);
    return pdf;
}

namespace {

struct Parsed {
    std::shared_ptr<QPDF> pdf;
    bool needs_password = false;
};

Result<Parsed> parse(const Document& doc, const char* password) {
    auto pdf = new_pdf();
    try {
        pdf->processMemoryFile(doc.description.c_str(), doc.bytes->data(), doc.bytes->size(), password);
        return Parsed{pdf, false};
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password) return Parsed{nullptr, true};
        std::string text = e.getMessageDetail();
        if (text.find("/Encrypt in trailer dictionary is not a dictionary") != std::string::npos)
            return fail("invalid_pdf|Invalid encryption dictionary");
        return fail("invalid_pdf|" + std::string(e.what()));
    } catch (const std::exception& e) {
        return fail("invalid_pdf|" + std::string(e.what()));
    }
}

}  // namespace

Result<Document> load_document_bytes(std::string bytes, std::string description) {
    Document doc;
    doc.bytes = std::make_shared<const std::string>(std::move(bytes));
    doc.description = std::move(description);
    auto parsed = parse(doc, nullptr);
    if (!parsed) return fail(parsed.error());
    if (parsed->needs_password) {
        doc.encrypted = true;
        return doc;
    }
    doc.pdf = parsed->pdf;
    try {
        QPDFObjectHandle trailer = doc.pdf->getTrailer();
        QPDFObjectHandle encrypt = trailer.getKey("/Encrypt");
        if (encrypt.isIndirect() && !encrypt.isDictionary()) return fail("invalid_pdf|Invalid encryption dictionary");
        // An encryption dictionary written inline in the trailer makes the file
        // count as encrypted, whatever the empty password would open.
        if (!encrypt.isIndirect() && encrypt.isDictionary()) doc.encrypted = true;
    } catch (const std::exception& e) {
        return fail("invalid_pdf|" + std::string(e.what()));
    }
    return doc;
}

Result<Document> load_document(const std::filesystem::path& path) {
    auto bytes = read_file(path);
    if (!bytes) return fail("invalid_pdf|" + bytes.error());
    return load_document_bytes(std::move(*bytes), display_path(path));
}

Result<void> decrypt_document(Document& doc, const std::string& password) {
    auto parsed = parse(doc, password.c_str());
    if (!parsed) return fail(parsed.error());
    if (parsed->needs_password) return fail("invalid password");
    doc.pdf = parsed->pdf;
    doc.encrypted = false;
    return {};
}

Result<Document> open_document(const std::filesystem::path& path, const std::optional<std::string>& password) {
    auto doc = load_document(path);
    if (!doc) return doc;
    if (!doc->encrypted) return doc;
    if (!password || password->empty()) return fail("encrypted_pdf|Password required");
    if (!decrypt_document(*doc, *password)) return fail("wrong_password|Incorrect PDF password");
    return doc;
}

std::vector<QPDFObjectHandle> page_objects(QPDF& pdf) { return pdf.getAllPages(); }

std::size_t page_count_of(QPDF& pdf) { return pdf.getAllPages().size(); }

std::vector<QPDFObjectHandle> page_content_streams(QPDFObjectHandle page) {
    std::vector<QPDFObjectHandle> streams;
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isArray()) {
        for (auto& item : contents.getArrayAsVector())
            if (item.isStream()) streams.push_back(item);
    } else if (contents.isStream()) {
        streams.push_back(contents);
    }
    return streams;
}

std::string page_content(QPDFObjectHandle page) {
    std::string joined;
    bool first = true;
    for (auto& stream : page_content_streams(page)) {
        if (!first) joined += '\n';
        first = false;
        auto data = decoded_stream_data(stream);
        if (data) {
            joined += *data;
        } else {
            try {
                auto raw = stream.getRawStreamData();
                joined.append(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
            } catch (const std::exception&) {
            }
        }
    }
    return joined;
}

std::optional<QPDFObjectHandle> page_resources(QPDFObjectHandle page) {
    try {
        std::set<QPDFObjGen> seen;
        for (QPDFObjectHandle node = page; node.isDictionary(); node = node.getKey("/Parent")) {
            if (node.isIndirect() && !seen.insert(node.getObjGen()).second) break;
            QPDFObjectHandle resources = node.getKey("/Resources");
            if (resources.isDictionary()) return resources;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace quorvel
