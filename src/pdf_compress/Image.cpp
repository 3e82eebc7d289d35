#include "Image.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>

#include "Document.h"
#include "Filter.h"
#include "JPEG.h"
#include "Memory.h"
#include "Object.h"
#include "PNG.h"

namespace quorvel {

namespace {

std::atomic<std::uint64_t> extractions{0};

// What an image's work takes besides its large pieces, with room to spare:
// the object model's buffers while it reads the stream (zlib's and the
// predictor's for a Flate image), the thumbnails the engine's decisions look
// at, and the small allocations along the way.
constexpr std::uint64_t SMALL_WORK = 1 << 20;

// What `use` takes once the pixels are decoded, besides them.
std::uint64_t use_memory(ImageUse use, std::uint32_t width, std::uint32_t height, int channels,
                         std::uint64_t stored) {
    const std::uint64_t pixels = allocated_size(std::uint64_t{width} * height * channels);
    const std::uint64_t resampling = resample_memory(width, height, channels);
    switch (use) {
        case ImageUse::Recompress:
            // A grey or resized copy beside the image, never larger than it;
            // then the JPEG, given up past the stored stream's size, while its
            // string grows (twice that at most) or stays in memory for want of
            // a scratch file, and the encoder's buffers.
            return resampling + std::max(pixels, 2 * stored + jpeg_encoder_bytes(width, channels));
        case ImageUse::Thumbnail: return resampling;
        case ImageUse::Png: return png_encoder_bytes(width, channels);  // written straight into its file
    }
    return pixels;
}

// Sets aside what the image's decoding (its decoder's own buffers, then the
// pixels) and its use take: false when that does not fit.
bool set_aside(std::optional<MemoryHeadroom>& room, ImageUse use, std::uint32_t width, std::uint32_t height,
               int channels, std::uint64_t decoder, std::uint64_t stored) {
    const std::uint64_t pixels = allocated_size(std::uint64_t{width} * height * channels);
    auto headroom = reserve_headroom(pixels + std::max(decoder, use_memory(use, width, height, channels, stored)) +
                                     SMALL_WORK);
    if (!headroom) return false;
    room.emplace(std::move(*headroom));
    return true;
}

// `found.settled` is cleared when memory refused the image.
std::optional<PixelImage> take_pixels(QPDFObjectHandle stream, ImageUse use, std::optional<MemoryHeadroom>& room,
                                      DecodeBudget* budget, const std::atomic<bool>* cancel, ImageFindings& found) {
    std::uint64_t& stored = found.stored_length;
    auto refused_for_memory = [&] {
        found.settled = false;
        return std::nullopt;
    };
    if (!stream.isStream()) return std::nullopt;
    QPDFObjectHandle dict = stream.getDict();
    auto width = direct_uint32(dict, "/Width");
    if (!width) return std::nullopt;
    auto height = direct_uint32(dict, "/Height");
    if (!height) return std::nullopt;
    QPDFObjectHandle bpc = dict.getKey("/BitsPerComponent");
    if (bpc.isInteger()) {
        long long v = bpc.getIntValue();
        if (v >= 0 && v <= 4294967295LL && v != 8) return std::nullopt;
    }
    if (*width == 0 || *height == 0) return std::nullopt;
    if (dict.hasKey("/SMask") || dict.hasKey("/Mask")) return std::nullopt;
    auto filters = image_filters(dict).value_or(std::vector<std::string>{});
    if (filters == std::vector<std::string>{"DCTDecode"}) {
        // The decoder reads the stored bytes whole: they too must fit.
        stored = raw_stream_length(stream);
        std::string bytes;
        {
            auto reading = reserve_headroom(stored + SMALL_WORK);
            if (!reading) return refused_for_memory();
            bytes = raw_stream_data(stream, stored);
        }
        auto header = read_jpeg_header(bytes);
        if (!header) return std::nullopt;
        if (!set_aside(room, use, header->width, header->height, header->channels, header->decoder_bytes, stored))
            return refused_for_memory();
        auto image = decode_jpeg(bytes, {.cancel = cancel, .budget = budget});
        if (!image) return std::nullopt;
        return std::move(*image);
    }
    if (!filters.empty() && filters != std::vector<std::string>{"FlateDecode"}) return std::nullopt;

    auto space = name_value(dict, "/ColorSpace");
    if (!space || (*space != "DeviceRGB" && *space != "DeviceGray")) return std::nullopt;
    const int channels = *space == "DeviceRGB" ? 3 : 1;
    const std::uint64_t expected = std::uint64_t{*width} * *height * channels;
    if (expected > MAX_DECODED_IMAGE_BYTES) return std::nullopt;
    // Only compression needs the stored length, for the JPEG it may write.
    if (use == ImageUse::Recompress) stored = raw_stream_length(stream);
    if (!set_aside(room, use, *width, *height, channels, 0, stored)) return refused_for_memory();
    // Charged as the pixels that the data fills are made.
    if (budget && !budget->take(expected)) return std::nullopt;
    // Decoded straight into the pixels, sized beforehand: data of another
    // length is not this image.
    PixelImage image{*width, *height, channels == 3 ? PixelKind::RGB : PixelKind::Gray,
                     std::vector<std::uint8_t>(static_cast<std::size_t>(expected))};
    FillingSink sink(image.pixels.data(), image.pixels.size(), cancel);
    if (!pipe_decoded_stream(stream, sink) || !sink.full()) return std::nullopt;
    return image;
}

}  // namespace

std::uint64_t image_extractions() { return extractions; }

std::optional<PixelImage> extract_raw_image(QPDFObjectHandle stream, ImageUse use, std::optional<MemoryHeadroom>& room,
                                            DecodeBudget* budget, const std::atomic<bool>* cancel,
                                            ImageFindings* found) {
    extractions.fetch_add(1, std::memory_order_relaxed);
    // Headrooms end in the reverse order of their taking: one the caller still
    // holds ends before this image's is taken.
    room.reset();
    std::optional<PixelImage> image;
    ImageFindings findings{0, true};
    try {
        image = take_pixels(stream, use, room, budget, cancel, findings);
    } catch (const std::bad_alloc&) {
        findings.settled = false;
    } catch (const std::exception&) {
    }
    if (!image) room.reset();
    if (found) *found = findings;
    return image;
}

std::vector<PageImage> page_images(QPDFObjectHandle page) {
    std::vector<PageImage> images;
    try {
        auto resources = page_resources(page);
        if (!resources) return images;
        QPDFObjectHandle xobjects = resources->getKey("/XObject");
        if (!xobjects.isDictionary()) return images;
        for (auto& [name, object] : xobjects.ditems()) {
            if (!object.isIndirect() || !object.isStream()) continue;
            QPDFObjectHandle dict = object.getDict();
            if (name_value(dict, "/Subtype") != "Image") continue;
            QPDFObjectHandle w = dict.getKey("/Width"), h = dict.getKey("/Height");
            images.push_back({object.getObjGen(), w.isInteger() ? w.getIntValue() : 0,
                              h.isInteger() ? h.getIntValue() : 0});
        }
    } catch (const std::exception&) {
    }
    return images;
}

namespace {

std::int64_t saturating_area(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (!__builtin_mul_overflow(a, b, &r)) return r;
    return ((a < 0) != (b < 0)) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

}  // namespace

std::optional<PageImage> largest_page_image(const std::vector<PageImage>& images) {
    if (images.empty()) return std::nullopt;
    PageImage best = images.front();
    std::int64_t best_area = saturating_area(best.width, best.height);
    for (std::size_t i = 1; i < images.size(); ++i) {
        std::int64_t area = saturating_area(images[i].width, images[i].height);
        if (area >= best_area) best = images[i], best_area = area;
    }
    return best;
}

}  // namespace quorvel
