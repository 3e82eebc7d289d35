#include "Image.h"

#include <atomic>
#include <limits>

#include "Document.h"
#include "Filter.h"
#include "JPEG.h"
#include "Object.h"

namespace quorvel {

namespace {

std::atomic<std::uint64_t> extractions{0};

}  // namespace

std::uint64_t image_extractions() { return extractions; }

std::optional<PixelImage> extract_raw_image(QPDFObjectHandle stream) {
    extractions.fetch_add(1, std::memory_order_relaxed);
    try {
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
            auto image = decode_jpeg(raw_stream_data(stream));
            if (!image) return std::nullopt;
            return std::move(*image);
        }
        if (!filters.empty() && filters != std::vector<std::string>{"FlateDecode"}) return std::nullopt;

        auto space = name_value(dict, "/ColorSpace");
        if (!space || (*space != "DeviceRGB" && *space != "DeviceGray")) return std::nullopt;
        const std::uint64_t channels = *space == "DeviceRGB" ? 3 : 1;
        const std::uint64_t expected = static_cast<std::uint64_t>(*width) * *height * channels;
        if (expected > MAX_DECODED_IMAGE_BYTES) return std::nullopt;
        // One byte more than expected is enough to tell a wrong length.
        auto data = decoded_stream_data(stream, static_cast<std::size_t>(expected) + 1);
        if (!data || data->size() != expected) return std::nullopt;
        PixelImage image{*width, *height, channels == 3 ? PixelKind::RGB : PixelKind::Gray, {}};
        image.pixels.assign(data->begin(), data->end());
        return image;
    } catch (const std::exception&) {
        return std::nullopt;
    }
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
