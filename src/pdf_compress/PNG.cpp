#include "PNG.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "FileSystem.h"

namespace quorvel {

namespace {

png_uint_32 format_of(PixelKind kind) {
    switch (kind) {
        case PixelKind::Gray: return PNG_FORMAT_GRAY;
        case PixelKind::GrayAlpha: return PNG_FORMAT_GA;
        case PixelKind::RGB: return PNG_FORMAT_RGB;
        case PixelKind::RGBA: return PNG_FORMAT_RGBA;
    }
    return PNG_FORMAT_GRAY;
}

PixelKind kind_of(int channels) {
    switch (channels) {
        case 2: return PixelKind::GrayAlpha;
        case 3: return PixelKind::RGB;
        case 4: return PixelKind::RGBA;
        default: return PixelKind::Gray;
    }
}

// The decoder's state. libpng reports errors by a long jump, so the steps that
// call it keep nothing with a destructor on their own stack.
struct Reader {
    std::string_view bytes;
    std::size_t offset = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[200] = "";

    ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
};

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    if (length > reader->bytes.size() - reader->offset) png_error(png, "unexpected end of PNG data");
    std::memcpy(out, reader->bytes.data() + reader->offset, length);
    reader->offset += length;
}

[[noreturn]] void record_error(png_structp png, png_const_charp message) {
    auto* reader = static_cast<Reader*>(png_get_error_ptr(png));
    std::snprintf(reader->message, sizeof reader->message, "%s", message);
    png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

// Reads the header and asks for 8-bit grey or RGB samples, with alpha when
// the file has transparency. 16-bit samples are scaled, nothing else: no
// gamma conversion is requested, so gAMA, sRGB and iCCP chunks change no
// sample (the simplified interface would convert 16-bit files as linear
// light, which makes them far too light).
bool read_header(Reader& reader) {
    if (setjmp(png_jmpbuf(reader.png))) return false;
    png_set_read_fn(reader.png, &reader, read_bytes);
    png_read_info(reader.png, reader.info);
    const int color_type = png_get_color_type(reader.png, reader.info);
    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(reader.png);
    if (color_type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(reader.png, reader.info) < 8)
        png_set_expand_gray_1_2_4_to_8(reader.png);
    if (png_get_valid(reader.png, reader.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(reader.png);
    png_set_scale_16(reader.png);
    png_set_interlace_handling(reader.png);
    png_read_update_info(reader.png, reader.info);
    return true;
}

bool read_rows(Reader& reader, png_bytepp rows) {
    if (setjmp(png_jmpbuf(reader.png))) return false;
    png_read_image(reader.png, rows);
    return true;
}

std::string failure(const Reader& reader) { return reader.message[0] ? reader.message : "invalid PNG data"; }

// The header as the pixels will come out of the decoder, or the refusal of a
// file that is not decoded. Besides the pixels, the decoder takes a pointer a
// row, and libpng its rows (at most 8 bytes a pixel, before and after its
// transformations) and the inflate window.
Result<ImageHeader> read_header_of(Reader& reader, std::string_view bytes) {
    reader.bytes = bytes;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, record_error, ignore_warning);
    if (reader.png) reader.info = png_create_info_struct(reader.png);
    if (!reader.info) return fail("out of memory");
    if (!read_header(reader)) return fail(failure(reader));
    ImageHeader header{png_get_image_width(reader.png, reader.info), png_get_image_height(reader.png, reader.info),
                       png_get_channels(reader.png, reader.info), 0};
    const std::size_t row_bytes = static_cast<std::size_t>(header.width) * header.channels;
    if (png_get_bit_depth(reader.png, reader.info) != 8 || png_get_rowbytes(reader.png, reader.info) != row_bytes)
        return fail("unsupported PNG pixel format");
    if (static_cast<std::uint64_t>(row_bytes) * header.height > MAX_DECODED_IMAGE_BYTES)
        return fail("PNG image too large");
    const std::uint64_t row_pointers = sizeof(png_bytep) * std::uint64_t{header.height};
    header.decoder_bytes = row_pointers + 3 * (8 * std::uint64_t{header.width} + 1) + (256 << 10);
    return header;
}

// What the library's simple interface writes the pixels as.
png_image png_image_of(const PixelImage& pixels) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = pixels.width;
    image.height = pixels.height;
    image.format = format_of(pixels.kind);
    return image;
}

}  // namespace

Result<ImageHeader> read_png_header(std::string_view bytes) {
    Reader reader;
    return read_header_of(reader, bytes);
}

Result<PixelImage> decode_png(std::string_view bytes) {
    Reader reader;
    auto header = read_header_of(reader, bytes);
    if (!header) return fail(header.error());
    PixelImage out{header->width, header->height, kind_of(header->channels), {}};
    const std::size_t row_bytes = static_cast<std::size_t>(out.width) * channels_of(out.kind);
    out.pixels.resize(row_bytes * out.height);
    std::vector<png_bytep> rows(out.height);
    for (std::uint32_t y = 0; y < out.height; ++y) rows[y] = out.pixels.data() + y * row_bytes;
    if (!read_rows(reader, rows.data())) return fail(failure(reader));
    return out;
}

Result<std::string> encode_png(const PixelImage& pixels) {
    png_image image = png_image_of(pixels);
    // Written once, into room for the largest PNG the pixels can make: asking
    // the library for the size first would compress the image twice.
    std::string out(png_size_bound(pixels.width, pixels.height, channels_of(pixels.kind)), '\0');
    png_alloc_size_t size = out.size();
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.pixels.data(), 0, nullptr)) {
        // The library's answer when the room was too small: the size it needs.
        if (size <= out.size()) return fail(image.message[0] ? image.message : "PNG encoding failed");
        out.assign(size, '\0');
        if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.pixels.data(), 0, nullptr))
            return fail(image.message[0] ? image.message : "PNG encoding failed");
    }
    out.resize(size);
    return out;
}

std::expected<void, WriteFailure> write_png(int fd, const PixelImage& pixels) {
    auto output_error = [](int error) { return std::unexpected(WriteFailure{true, os_error_text(error)}); };
    png_image image = png_image_of(pixels);
    // A stream of its own over the same file, so that closing it leaves the
    // caller's descriptor open.
    const int own = ::dup(fd);
    if (own < 0) return output_error(errno);
    FILE* file = ::fdopen(own, "wb");
    if (!file) {
        const int error = errno;
        ::close(own);
        return output_error(error);
    }
    const bool encoded = png_image_write_to_stdio(&image, file, 0, pixels.pixels.data(), 0, nullptr);
    // A refused write is the system's to describe, not the library's "Write Error".
    const int write_error = std::ferror(file) ? errno : 0;
    // The last bytes reach the file as it is closed.
    if (std::fclose(file) != 0 && encoded) return output_error(errno);
    if (write_error) return output_error(write_error);
    if (!encoded) return std::unexpected(WriteFailure{false, image.message[0] ? image.message : "PNG encoding failed"});
    return {};
}

std::uint64_t png_encoder_bytes(std::uint32_t width, int channels) {
    // zlib's state and window, and the rows the row filters are tried on.
    return (512u << 10) + 6 * (std::uint64_t{width} * channels + 1);
}

std::uint64_t png_size_bound(std::uint32_t width, std::uint32_t height, int channels) {
    const std::uint64_t rows = (std::uint64_t{width} * channels + 1) * height;
    return rows + rows / 256 + (64 << 10);
}

}  // namespace quorvel
