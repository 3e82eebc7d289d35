/*
 * Computes a file's SHA-256 by feeding fixed-size reads from an open descriptor into an OpenSSL
 * context, then spells the result with `hex_lower`. The descriptor stays open and is left at its
 * end, so a second call on it needs a seek first.
 */
#include "FileDigest.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "FileSystem.h"

namespace quorvel::desktop {

namespace {

constexpr std::size_t CHUNK_BYTES = 65536;

struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string hex_lower(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    // Unsigned, because a negative char would index before `digits`; 0xAF gives 10 and 15, so
    // "af".
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

Result<std::string> sha256_hex_of_descriptor(int fd) {
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return fail("SHA-256 digest could not be set up");
    std::vector<char> buffer(CHUNK_BYTES);
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal interrupted the read before any byte came, so nothing is lost by asking
            // again.
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        if (n == 0) break;
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return fail("SHA-256 digest could not be computed");
    // `length` is 32 for SHA-256, which makes 64 digits.
    return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace quorvel::desktop
