#pragma once
// Serialising a document: only reachable objects are written (that is the
// prune), streams keep their filters, and the cross-reference section keeps
// the kind the input had.
#include <qpdf/QPDF.hh>

#include <optional>
#include <string>

#include "Result.h"

namespace quorvel {

struct WriteOptions {
    // Re-encrypt with AES-128 (V4/R4), this password as user and owner password.
    std::optional<std::string> encrypt_password;
};

// The whole file in memory, or the object model's description of the failure.
Result<std::string> write_document(QPDF& pdf, const WriteOptions& options = {});

}  // namespace quorvel
