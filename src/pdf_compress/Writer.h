#pragma once
// Serialising a document: only reachable objects are written (that is the
// prune), streams keep their filters, and the cross-reference section keeps
// the kind the input had.
#include <qpdf/QPDF.hh>

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "Result.h"
#include "WriteFailure.h"

namespace quorvel {

struct WriteOptions {
    // Re-encrypt with AES-128 (V4/R4), this password as user and owner password.
    std::optional<std::string> encrypt_password;
};


// Streams the whole file into `fd` from its current offset, checking every
// write; nothing of the file is kept in memory. The descriptor stays open.
std::expected<void, WriteFailure> write_document(QPDF& pdf, int fd, const WriteOptions& options = {});

// Loads what was written into `fd` (open for reading), strictly and without
// repair, as the check of a written output: the file itself is read, not
// whatever its name may have come to mean. `description` names it in messages.
Result<std::shared_ptr<QPDF>> load_written_document(int fd, const std::string& description,
                                                    const std::optional<std::string>& password = std::nullopt);

}  // namespace quorvel
