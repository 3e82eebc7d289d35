/*
 * Compresses in a single call and decompresses in a loop of fixed-size pieces. Decompression
 * accepts exactly one complete stream: a cut-off stream, a corrupt one or one with bytes after its
 * end is an error.
 */
#include "Brotli.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <memory>

namespace quorvel::desktop {

Result<std::string> brotli_compress(std::string_view bytes) {
    // Sized for the worst case; the library returns 0 when that size would overflow, which is
    // refused below.
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    std::size_t out_size = out.size();
    if (out_size == 0 ||
        !BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &out_size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        return fail("Brotli compression failed");
    // out_size went in as the capacity and came back as the length written.
    out.resize(out_size);
    return out;
}

Result<std::string> brotli_decompress(std::string_view stream) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) return fail("Brotli decoder unavailable");
    std::string out;
    std::size_t available_in = stream.size();
    auto next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
    while (true) {
        std::uint8_t buffer[64 * 1024];
        std::size_t available_out = sizeof buffer;
        std::uint8_t* next_out = buffer;
        auto state = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // The decoder lowers available_out as it writes: with 24 KiB left of the 64, 40 KiB are
        // appended.
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
        if (state == BROTLI_DECODER_RESULT_SUCCESS) {
            if (available_in != 0) return fail("Brotli stream followed by extra bytes");
            return out;
        }
        if (state == BROTLI_DECODER_RESULT_ERROR)
            return fail(std::string("Brotli stream is corrupt: ") + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
        // The whole input was offered from the start, so a request for more means it ends early;
        // empty input ends here too. The remaining result, a full buffer, goes round again.
        if (state == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return fail("Brotli stream is truncated");
    }
}

}  // namespace quorvel::desktop
