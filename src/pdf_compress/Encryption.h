#pragma once
// Re-encryption of an output with the standard security handler.
#include <qpdf/QPDFWriter.hh>

#include <string>

namespace quorvel {

// AES-128 (V 4, R 4, crypt filter StdCF/AESV2), metadata encrypted, user and
// owner password both `password`, every permission granted.
void configure_aes128_encryption(QPDFWriter& writer, const std::string& password);

}  // namespace quorvel
