#include "PNG.h"

#include <png.h>

#include <cstring>

namespace quorvel {

namespace {

PixelKind kind_of(png_uint_32 format) {
    const bool color = format & PNG_FORMAT_FLAG_COLOR;
    const bool alpha = format & PNG_FORMAT_FLAG_ALPHA;
    if (color) return alpha ? PixelKind::RGBA : PixelKind::RGB;
    return alpha ? PixelKind::GrayAlpha : PixelKind::Gray;
}

png_uint_32 format_of(PixelKind kind) {
    switch (kind) {
        case PixelKind::Gray: return PNG_FORMAT_GRAY;
        case PixelKind::GrayAlpha: return PNG_FORMAT_GA;
        case PixelKind::RGB: return PNG_FORMAT_RGB;
        case PixelKind::RGBA: return PNG_FORMAT_RGBA;
    }
    return PNG_FORMAT_GRAY;
}

}  // namespace

Result<PixelImage> decode_png(std::string_view bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return fail(image.message[0] ? image.message : "invalid PNG data");
    image.format &= ~(PNG_FORMAT_FLAG_LINEAR | PNG_FORMAT_FLAG_COLORMAP | PNG_FORMAT_FLAG_BGR | PNG_FORMAT_FLAG_AFIRST);
    PixelImage out{image.width, image.height, kind_of(image.format), {}};
    const std::uint64_t size = static_cast<std::uint64_t>(image.width) * image.height * channels_of(out.kind);
    if (size > MAX_DECODED_IMAGE_BYTES) {
        png_image_free(&image);
        return fail("PNG image too large");
    }
    out.pixels.resize(static_cast<std::size_t>(size));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return fail(message.empty() ? "invalid PNG data" : message);
    }
    return out;
}

Result<std::string> encode_png(const PixelImage& pixels) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = pixels.width;
    image.height = pixels.height;
    image.format = format_of(pixels.kind);
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.pixels.data(), 0, nullptr))
        return fail(image.message[0] ? image.message : "PNG encoding failed");
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.pixels.data(), 0, nullptr))
        return fail(image.message[0] ? image.message : "PNG encoding failed");
    out.resize(size);
    return out;
}

}  // namespace quorvel
