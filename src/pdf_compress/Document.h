#pragma once
// Loading a PDF into the object model and opening it with an optional password.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Result.h"

namespace quorvel {

struct Document {
    // Null while the file waits for its password: the object model cannot read
    // a file that needs a user password, so the bytes are kept for the retry.
    std::shared_ptr<QPDF> pdf;
    std::shared_ptr<const std::string> bytes;
    std::string description;  // the name the object model uses in its messages
    // The file needs a password: a user password, or an encryption dictionary
    // written inline in the trailer. A file that the empty password opens is
    // decrypted while loading and does not count as encrypted.
    bool encrypted = false;
};

Result<Document> load_document(const std::filesystem::path& path);
// Loads from bytes already in memory; `description` names the source in messages.
Result<Document> load_document_bytes(std::string bytes, std::string description);
Result<Document> open_document(const std::filesystem::path& path, const std::optional<std::string>& password);
// Decrypts an encrypted document; the object model's description on failure.
Result<void> decrypt_document(Document& document, const std::string& password);

// Page object handles in page-tree order; page numbers count from 1.
std::vector<QPDFObjectHandle> page_objects(QPDF& pdf);
std::size_t page_count_of(QPDF& pdf);

// The streams of a page's "Contents", in order; entries that are not streams
// are left out.
std::vector<QPDFObjectHandle> page_content_streams(QPDFObjectHandle page);
// A page's content streams, each decoded (its raw bytes when decoding fails),
// joined by line feeds: readers treat stream boundaries as white space.
std::string page_content(QPDFObjectHandle page);
// The page's resource dictionary: its own, else the nearest ancestor's,
// written inline or as a reference. A broken Parent chain does not cost the
// page its own resources.
std::optional<QPDFObjectHandle> page_resources(QPDFObjectHandle page);

// A fresh object model instance that keeps its warnings to itself.
std::shared_ptr<QPDF> new_pdf();

}  // namespace quorvel
