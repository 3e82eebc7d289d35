/*
 * Builds a list of page sizes with an optional PNG thumbnail as a data URL, taken from the largest
 * image on each page. A page whose size or image cannot be read still gets an entry, with the
 * default size or no thumbnail. Failing to open the document, or the check after the last page,
 * fails the whole call.
 */
#include "PagePreview.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "Document.h"
#include "Image.h"
#include "PNG.h"
#include "PageTree.h"

namespace quorvel {

// Entries that are not numbers are skipped, so the result can be shorter than the array and
// positions can shift; callers must check the count before indexing.
std::vector<double> read_numeric_entries(QPDFObjectHandle array) {
    std::vector<double> numbers;
    if (!array.isArray()) return numbers;
    for (auto& item : array.aitems()) {
        // Reals pass through single precision, as the object model keeps them.
        if (item.isInteger()) numbers.push_back(static_cast<double>(item.getIntValue()));
        else if (item.isReal()) numbers.push_back(static_cast<double>(static_cast<float>(item.getNumericValue())));
    }
    return numbers;
}

namespace {

std::uint32_t points(double value) {
    // NaN would pass through clamp, and converting it to an integer is undefined. Other values
    // lose their fraction: 595.28 becomes 595, and -3 becomes 0.
    if (std::isnan(value)) return 0;
    return static_cast<std::uint32_t>(std::clamp(value, 0.0, 4294967295.0));
}

// The MediaBox the page has or inherits, when written directly as an array;
// anything else gets the default size.
std::pair<std::uint32_t, std::uint32_t> page_size(QPDFObjectHandle page) {
    try {
        if (!page.isDictionary()) return {DEFAULT_PAGE_WIDTH, DEFAULT_PAGE_HEIGHT};
        QPDFObjectHandle box = page_attribute(page, "/MediaBox");
        if (box.isIndirect() || !box.isArray()) return {DEFAULT_PAGE_WIDTH, DEFAULT_PAGE_HEIGHT};
        auto n = read_numeric_entries(box);
        if (n.size() != 4) return {DEFAULT_PAGE_WIDTH, DEFAULT_PAGE_HEIGHT};
        // The corners may come in either order: 612 792 0 0 also gives 612 by 792.
        return {points(std::fabs(n[2] - n[0])), points(std::fabs(n[3] - n[1]))};
    } catch (const std::exception&) {
        return {DEFAULT_PAGE_WIDTH, DEFAULT_PAGE_HEIGHT};
    }
}

std::string base64(const std::string& bytes) {
    // Four characters for each started group of three bytes: 4 bytes give 8. The encoder also
    // writes a closing NUL, which falls on the string's own terminator.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

std::optional<std::string> thumbnail_data_url(QPDF& pdf, QPDFObjGen image, DecodeBudget& budget) {
    try {
        std::optional<MemoryHeadroom> room;
        auto pixels = extract_raw_image(pdf.getObject(image), ImageUse::Thumbnail, room, &budget);
        if (!pixels) return std::nullopt;
        auto png = encode_png(thumbnail(*pixels, THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT));
        if (!png) return std::nullopt;
        return "data:image/png;base64," + base64(*png);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

Result<std::vector<PagePreview>> page_previews(const std::filesystem::path& path,
                                               const std::optional<std::string>& password, std::uint64_t limit) {
    auto document = open_document(path, password);
    if (!document) return fail(document.error());
    QPDF& pdf = *document->pdf;
    const std::uint64_t wanted = limit == 0 ? 1 : std::min(limit, MAX_PREVIEW_PAGES);
    std::vector<QPDFObjectHandle> pages;
    // If listing the pages throws, the list stays empty and the call can still succeed with no
    // previews.
    try {
        pages = page_objects(pdf);
    } catch (const std::exception&) {
    }
    std::vector<PagePreview> previews;
    // Only the largest image is tried: a smaller one would misrepresent the
    // page. An image drawn on many pages is taken once: later pages get the
    // thumbnail (or the lack of one) of its first page, here by index.
    std::map<QPDFObjGen, std::size_t> first_page;
    // One budget is shared by all thumbnails of the call, not renewed for each page.
    DecodeBudget budget = document_decode_budget(document_input_size(*document));
    for (std::size_t i = 0; i < pages.size() && i < wanted; ++i) {
        auto [width, height] = page_size(pages[i]);
        std::optional<std::string> thumbnail;
        if (auto largest = largest_page_image(page_images(pages[i]))) {
            // Each turn adds exactly one preview, so a stored index is also a position in
            // previews: an image first met on page 1 and again on page 3 copies previews[0].
            auto [first, new_image] = first_page.emplace(largest->id, i);
            thumbnail =
                new_image ? thumbnail_data_url(pdf, largest->id, budget) : previews[first->second].image_data_url;
        }
        previews.push_back({static_cast<std::uint32_t>(i + 1), width, height, std::move(thumbnail)});
    }
    if (auto whole = document_read_whole(*document); !whole) return fail(whole.error());
    return previews;
}

}  // namespace quorvel
