/*
 * Hashes a script with SHA-256 and wraps the Base64 digest as a quoted policy source.
 */
#include "ScriptHash.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace quorvel::desktop {

std::string sha256_base64(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    // The 32-byte digest needs 4 * 11 = 44 characters, plus one for the closing NUL that
    // EVP_EncodeBlock writes; the resize drops it.
    std::string base64(4 * ((sizeof digest + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, sizeof digest);
    base64.resize(static_cast<std::size_t>(length));
    return base64;
}

std::string script_hash_source(std::string_view script) { return "'sha256-" + sha256_base64(script) + "'"; }

}  // namespace quorvel::desktop
