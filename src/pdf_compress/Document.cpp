/*
 * Turns PDF input, either a file or bytes in memory, into a Document with a parsed qpdf object,
 * and reads page content and resources from it. Loading first parses without a password: the
 * result is a Document whose pdf is set, one marked encrypted, or an error. Decrypting parses the
 * same input again, this time with the password, and replaces pdf only on success. Refused is
 * thrown while parsing and turned into an ordinary error result by load_parsed and
 * decrypt_document.
 */
#include "Document.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <set>

#include "FileSystem.h"
#include "MemoryBudget.h"
#include "Object.h"
#include "ObjectStreams.h"
#include "PageTree.h"

namespace quorvel {

std::shared_ptr<QPDF> new_pdf() {
    auto pdf = std::make_shared<QPDF>();
    // Otherwise qpdf would print its warnings about damaged files to standard error.
    pdf->setSuppressWarnings(true);
    return pdf;
}

namespace {

struct Parsed {
    std::shared_ptr<QPDF> pdf;
    // When set, pdf is null. This is a successful result, so that callers can tell a password
    // problem from a file that does not parse.
    bool needs_password = false;
};

// A file the object model can read but that is refused all the same, whatever
// the password: its object streams decode too large, or it was cut short.
struct Refused {
    // Becomes the error text unchanged. The type does not derive from std::exception, so the
    // handlers in parse_source let it pass to their callers.
    std::string text;
};

// Needs doc.file or doc.bytes to be set. For bytes, the Buffer only points into the string, while
// the final true hands over the Buffer object itself, so doc.bytes must outlive every QPDF that
// reads from it.
std::shared_ptr<InputSource> source_of(const Document& doc) {
    if (doc.file) return file_source(doc.file);
    auto buffer = new Buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(doc.bytes->data())), doc.bytes->size());
    return std::make_shared<BufferInputSource>(doc.description, buffer, true);
}

Result<Parsed> parse_source(const Document& doc, const char* password) {
    auto pdf = new_pdf();
    try {
        pdf->processInputSource(source_of(doc), password);
        // Before anything reads an object kept in an object stream.
        if (auto checked = check_object_streams(*pdf, source_of(doc)); !checked) throw Refused{checked.error()};
        // Before anything walks the page tree: the object model's walk recurses.
        if (auto checked = check_page_tree_depth(*pdf); !checked) throw Refused{checked.error()};
        return Parsed{pdf, false};
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password) return Parsed{nullptr, true};
        std::string text = e.getMessageDetail();
        // This matches qpdf's own message wording, so a change of that wording would send the case
        // to the general error below.
        if (text.find("/Encrypt in trailer dictionary is not a dictionary") != std::string::npos)
            return fail("invalid_pdf|Invalid encryption dictionary");
        return fail("invalid_pdf|" + std::string(e.what()));
    } catch (const std::exception& e) {
        return fail("invalid_pdf|" + std::string(e.what()));
    }
}

// Throws Refused for a file refused whatever the password.
Result<Parsed> parse(const Document& doc, const char* password) {
    // The completeness check runs even when parsing failed or asked for a password, because a
    // truncated read can cause either. Its error then replaces the parse result.
    auto parsed = parse_source(doc, password);
    if (auto whole = document_read_whole(doc); !whole) throw Refused{whole.error()};
    return parsed;
}

Result<Document> load_parsed(Document doc) try {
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
        // A missing entry reads as a direct null and passes both tests. A reference that resolves
        // to anything but a dictionary is an error, even though qpdf opened the file.
        if (encrypt.isIndirect() && !encrypt.isDictionary()) return fail("invalid_pdf|Invalid encryption dictionary");
        // An encryption dictionary written inline in the trailer makes the file
        // count as encrypted, whatever the empty password would open.
        if (!encrypt.isIndirect() && encrypt.isDictionary()) doc.encrypted = true;
    } catch (const std::exception& e) {
        return fail("invalid_pdf|" + std::string(e.what()));
    }
    return doc;
} catch (const Refused& refused) {
    return fail(refused.text);
}

}  // namespace

Result<Document> load_document_bytes(std::string bytes, std::string description) {
    Document doc;
    doc.bytes = std::make_shared<const std::string>(std::move(bytes));
    doc.description = std::move(description);
    return load_parsed(std::move(doc));
}

Result<Document> load_document(const std::filesystem::path& path, PipeInput pipes) {
    // A pipe is taken whole, on disk, up to a limit.
    auto held = open_seekable_file(path, pipes);
    if (!held) return fail("invalid_pdf|" + held.error());
    // The work may take memory in proportion to what it reads.
    count_as_memory_input(**held, MemoryInput::Pdf);
    Document doc;
    doc.description = display_path(path);
    doc.file = std::make_shared<SourceFile>();
    doc.file->file = std::move(*held);
    doc.file->description = doc.description;
    return load_parsed(std::move(doc));
}

// Gives a separate object model over the same shared input. No password is carried over, so a
// document that was decrypted comes back marked encrypted.
Result<Document> reload_document(const Document& loaded) {
    Document doc;
    doc.description = loaded.description;
    doc.file = loaded.file;
    doc.bytes = loaded.bytes;
    return load_parsed(std::move(doc));
}

Result<void> document_read_whole(const Document& doc) {
    // Objects the object model failed to allocate were read as null.
    if (auto kept = memory_budget_kept(); !kept) return kept;
    if (doc.file)
        if (auto whole = whole_file_read(*doc.file); !whole) return whole;
    for (auto& file : doc.read_from)
        if (auto whole = whole_file_read(*file); !whole) return whole;
    return {};
}

std::uint64_t document_input_size(const Document& doc) {
    if (doc.file) return doc.file->file->size;
    return doc.bytes ? doc.bytes->size() : 0;
}

Result<void> copy_document_input_into(const Document& doc, int fd) {
    // The old content goes first, so a copy that fails midway leaves a partial file behind.
    if (auto emptied = truncate_descriptor(fd); !emptied) return emptied;
    if (!doc.file) return write_to_descriptor(fd, doc.bytes ? std::string_view(*doc.bytes) : std::string_view());
    const HeldFile& held = *doc.file->file;
    auto copied = read_held_range(held, 0, held.size, [fd](std::string_view piece) {
        return write_to_descriptor(fd, piece);
    });
    if (!copied) return fail(copied.error());
    // With 1,000 bytes expected and 600 copied, the source is marked incomplete. The mark sits on
    // the shared SourceFile, so other documents using that file see it too.
    if (*copied < held.size) {
        doc.file->incomplete = true;
        return whole_file_read(*doc.file);
    }
    return {};
}

// On failure doc keeps its pdf and encrypted flag. The refused text is filled only when the file
// is turned down whatever the password.
Result<void> decrypt_document(Document& doc, const std::string& password, std::optional<std::string>& refused) {
    try {
        auto parsed = parse(doc, password.c_str());
        if (!parsed) return fail(parsed.error());
        if (parsed->needs_password) return fail("invalid password");
        doc.pdf = parsed->pdf;
        doc.encrypted = false;
        return {};
    } catch (const Refused& r) {
        refused = r.text;
        return fail(r.text);
    }
}

Result<Document> open_loaded_document(Document doc, const std::optional<std::string>& password) {
    if (!doc.encrypted) return doc;
    if (!password || password->empty()) return fail("encrypted_pdf|Password required");
    std::optional<std::string> refused;
    // Only a refusal keeps its own text; any other failure is reported as a wrong password.
    if (!decrypt_document(doc, *password, refused)) return fail(refused.value_or("wrong_password|Incorrect PDF password"));
    return doc;
}

Result<Document> open_document(const std::filesystem::path& path, const std::optional<std::string>& password) {
    auto doc = load_document(path);
    if (!doc) return doc;
    return open_loaded_document(std::move(*doc), password);
}

std::vector<QPDFObjectHandle> page_objects(QPDF& pdf) { return pdf.getAllPages(); }

std::size_t page_count_of(QPDF& pdf) { return pdf.getAllPages().size(); }

// Array items that are not streams are skipped, so positions may shift: a stream, a null and a
// stream give two results. Missing contents give none.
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
        // The newline keeps tokens of neighbouring streams apart: "12" followed by "0 Td" would
        // otherwise read as "120 Td".
        if (!first) joined += '\n';
        first = false;
        auto data = decoded_stream_data(stream);
        if (data) {
            joined += *data;
        } else {
            // Data that cannot be decoded is added as stored, possibly still compressed. If that
            // fails too, the stream adds nothing beyond its separator.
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
            // Resources are inherited through Parent, nearest first. If a damaged tree leads back
            // to an object already seen, the search ends without a result instead of looping.
            if (node.isIndirect() && !seen.insert(node.getObjGen()).second) break;
            QPDFObjectHandle resources = node.getKey("/Resources");
            if (resources.isDictionary()) return resources;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace quorvel
