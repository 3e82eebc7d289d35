#pragma once
// Loading a PDF into the object model and opening it with an optional password.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FileSource.h"
#include "Result.h"

namespace quorvel {

struct Document {
    // Null while the file waits for its password: the object model cannot read
    // a file that needs a user password, so the source is kept for the retry.
    std::shared_ptr<QPDF> pdf;
    // The input file, open for as long as the document lives: the object
    // model reads objects and stream data from it as they are needed.
    std::shared_ptr<SourceFile> file;
    std::shared_ptr<const std::string> bytes;  // the text of a document loaded from memory
    std::string description;  // the name the object model uses in its messages
    // Other inputs' files that writing this document reads from: a merge
    // copies its inputs' streams when it is written.
    std::vector<std::shared_ptr<SourceFile>> read_from;
    // The file needs a password: a user password, or an encryption dictionary
    // written inline in the trailer. A file that the empty password opens is
    // decrypted while loading and does not count as encrypted.
    bool encrypted = false;
};

Result<Document> load_document(const std::filesystem::path& path, PipeInput pipes = PipeInput::AsTheProgramTakes);
// Loads from bytes already in memory; `description` names the source in messages.
Result<Document> load_document_bytes(std::string bytes, std::string description);
Result<Document> open_document(const std::filesystem::path& path, const std::optional<std::string>& password);
// Loads the same input again, from the file or bytes `loaded` holds (never
// again by name), as a document of its own.
Result<Document> reload_document(const Document& loaded);
// The password step of open_document, on a document already loaded.
Result<Document> open_loaded_document(Document document, const std::optional<std::string>& password);
// Decrypts an encrypted document; the object model's description on failure.
// A file refused whatever the password (its object streams decode too large,
// or it was cut short) also sets `refused` to the error text to report.
Result<void> decrypt_document(Document& document, const std::string& password, std::optional<std::string>& refused);
// Fails when the input file was cut short (or could not be read) while the
// document was read from it, or when the work's memory budget was passed (the
// object model reads an object it could not allocate as null): what was read
// is then not the document. Work that read from the file asks before it
// trusts or delivers the result.
Result<void> document_read_whole(const Document& document);
// The input's bytes as they were when it was opened, from the open file (or
// the bytes loaded), put in place of what `fd` holds.
Result<void> copy_document_input_into(const Document& document, int fd);
// The input's size when it was opened.
std::uint64_t document_input_size(const Document& document);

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
