#pragma once
// Serialising a document: only reachable objects are written (that is the
// prune), streams keep their filters, and the cross-reference section keeps
// the kind the input had.
#include <qpdf/QPDF.hh>

#include <expected>
#include <optional>
#include <string>

namespace quorvel {

struct WriteOptions {
    // Re-encrypt with AES-128 (V4/R4), this password as user and owner password.
    std::optional<std::string> encrypt_password;
};

// Callers word the two kinds of failure differently: the document could not
// be serialised (or encrypted), or the file refused the bytes.
struct WriteFailure {
    bool output_error = false;  // `text` is then the system's description of the I/O error
    std::string text;
};

// Streams the whole file into `fd` from its current offset, checking every
// write; nothing of the file is kept in memory. The descriptor stays open.
std::expected<void, WriteFailure> write_document(QPDF& pdf, int fd, const WriteOptions& options = {});

}  // namespace quorvel
