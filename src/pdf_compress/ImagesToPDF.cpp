#include "ImagesToPDF.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>
#include <optional>

#include "ContentStream.h"
#include "Document.h"
#include "FileSystem.h"
#include "HeldFile.h"
#include "JPEG.h"
#include "Memory.h"
#include "MemoryBudget.h"
#include "PNG.h"
#include "Save.h"
#include "ScratchImages.h"

namespace quorvel {

namespace {

using Handle = QPDFObjectHandle;

constexpr int JPEG_QUALITY = 92;

// A document of the given version with no objects at all: the pages and the
// catalog are added by the caller.
Result<Document> empty_document(const std::string& version) {
    const std::string header = "%PDF-" + version + "\n";
    const std::string bytes = header + "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 >>\nstartxref\n" +
                              std::to_string(header.size()) + "\n%%EOF\n";
    return load_document_bytes(bytes, "images");
}

std::string lower_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Allocations besides the image's large pieces: the page's objects, error
// texts, the small ones along the way.
constexpr std::uint64_t SMALL_WORK = 1 << 20;

// Room for a page's JPEG: measured at quality 92, colour noise of black and
// white pixels takes 0.82 bytes a sample, uniform noise 0.68, photos a fifth
// of that. One byte a sample, and its markers and tables.
std::uint64_t jpeg_output_room(std::uint32_t width, std::uint32_t height) {
    return 3 * std::uint64_t{width} * height + (64 << 10);
}

// The most one image holds at once on its way from its file to its page, in
// steps that follow one another: the file's bytes, the decoder and the
// pixels; the pixels and their colour copy when they are not colour; the
// colour pixels, the encoder and its output (which also stands for the
// output's copy kept in memory for want of a scratch file, once the pixels
// are gone). Each block as the allocator takes it.
std::uint64_t page_jpeg_memory(const ImageHeader& header, std::uint64_t file_bytes) {
    const std::uint64_t area = std::uint64_t{header.width} * header.height;
    const std::uint64_t pixels = allocated_size(area * header.channels), colour = allocated_size(area * 3);
    const std::uint64_t decoding = allocated_size(file_bytes) + header.decoder_bytes + pixels;
    const std::uint64_t converting = header.channels == 3 ? 0 : pixels + colour;
    const std::uint64_t encoding = colour + jpeg_encoder_bytes(header.width, 3) +
                                   allocated_size(jpeg_output_room(header.width, header.height));
    return std::max({decoding, converting, encoding}) + SMALL_WORK;
}

// The header, read from as little of the file as holds it (a JPEG's or a
// PNG's comes before its image data): its first 64 KiB, then twice as much
// each time, up to the whole file, whose error stands.
Result<ImageHeader> read_image_header(const HeldFile& file, bool jpeg) {
    for (std::uint64_t length = 64 << 10;; length *= 2) {
        const std::uint64_t taken = std::min(length, file.size);
        auto bytes = read_held_bytes(file, 0, static_cast<std::size_t>(taken));
        if (!bytes) return fail(bytes.error());
        auto header = jpeg ? read_jpeg_header(*bytes) : read_png_header(*bytes);
        if (header || taken == file.size) return header;
    }
}

// The file's pixels; its bytes go once the pixels are out.
Result<PixelImage> decode_image_file(const HeldFile& file, bool jpeg) {
    auto bytes = read_held_bytes(file, 0, static_cast<std::size_t>(file.size));
    if (!bytes) return fail(bytes.error());
    // A photo cut short, as cameras sometimes write one, is filled as viewers
    // show it: the user chose the file, and one image fills at most
    // MAX_DECODED_IMAGE_BYTES.
    return jpeg ? decode_jpeg(*bytes, {.fill_missing_data = true}) : decode_png(*bytes);
}

// A page's picture, encoded.
struct PageJpeg {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string bytes;
};

// One image from its file to the JPEG its page stores: all the memory one
// image takes is taken here, and given back before the next. The image is
// decided whole: before it is read, all it will take is set aside from the
// work's memory budget, in `room`, which the caller keeps until the page
// holds the JPEG; an image that does not fit what the budget has left is
// refused by name, and the budget is never passed. The decoder is chosen by
// the extension alone, never by the content.
Result<PageJpeg> page_jpeg(const std::filesystem::path& path, std::optional<MemoryHeadroom>& room) {
    auto refuse = [&](const std::string& why) { return fail("image_error|" + display_path(path) + ": " + why); };
    const std::string ext = lower_extension(path);
    const bool jpeg = ext == "jpg" || ext == "jpeg" || ext == "jfif";
    const bool png = ext == "png" || ext == "apng";
    if (!jpeg && !png) return refuse("unsupported image format");
    try {
        auto file = open_seekable_file(path);
        if (!file) return refuse(file.error());
        // The work may take memory in proportion to what it reads.
        count_as_memory_input(**file, MemoryInput::Image);
        auto header = read_image_header(**file, jpeg);
        if (!header) return refuse(header.error());
        auto headroom = reserve_headroom(page_jpeg_memory(*header, (*file)->size));
        if (!headroom) return refuse("image too large for the memory left");
        room.emplace(std::move(*headroom));
        auto image = decode_image_file(**file, jpeg);
        if (!image) return refuse(image.error());
        // Grey becomes colour with equal channels; alpha is dropped, leaving
        // the colour stored under transparent pixels. Colour stays as decoded.
        if (image->kind != PixelKind::RGB) *image = to_rgb(*image);
        auto encoded = encode_jpeg(*image, JPEG_QUALITY, jpeg_output_room(image->width, image->height));
        if (!encoded) return fail(encoded.error());
        return PageJpeg{image->width, image->height, std::move(*encoded)};
    } catch (const std::bad_alloc&) {
        return refuse("not enough memory for this image");
    }
}

// The page's picture waits in `scratch` until the document is written.
Result<Handle> add_image_page(QPDF& pdf, Handle pages, const std::filesystem::path& path, ScratchImages& scratch) {
    std::optional<MemoryHeadroom> room;
    auto jpeg = page_jpeg(path, room);
    if (!jpeg) return fail(jpeg.error());

    Handle image = pdf.newStream();
    scratch.replace(image, jpeg->bytes, "/DCTDecode");
    Handle dict = image.getDict();
    dict.replaceKey("/Type", Handle::newName("/XObject"));
    dict.replaceKey("/Subtype", Handle::newName("/Image"));
    dict.replaceKey("/Width", Handle::newInteger(jpeg->width));
    dict.replaceKey("/Height", Handle::newInteger(jpeg->height));
    dict.replaceKey("/ColorSpace", Handle::newName("/DeviceRGB"));
    dict.replaceKey("/BitsPerComponent", Handle::newInteger(8));

    // 144 pixels per inch: half a point a pixel, never under one point.
    const double w = std::max(jpeg->width * 0.5, 1.0);
    const double h = std::max(jpeg->height * 0.5, 1.0);
    auto content = encode_content({
        {{}, "q"},
        {{single_real(w), Handle::newInteger(0), Handle::newInteger(0), single_real(h), Handle::newInteger(0),
          Handle::newInteger(0)},
         "cm"},
        {{Handle::newName("/Image")}, "Do"},
        {{}, "Q"},
    });
    if (!content) return fail(content.error());
    Handle contents = pdf.newStream(*content);

    Handle xobjects = Handle::newDictionary();
    xobjects.replaceKey("/Image", image);
    Handle resources = Handle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    Handle page = Handle::newDictionary();
    page.replaceKey("/Type", Handle::newName("/Page"));
    page.replaceKey("/Parent", pages);
    page.replaceKey("/MediaBox", Handle::newArray(std::vector<Handle>{Handle::newInteger(0), Handle::newInteger(0),
                                                                      single_real(w), single_real(h)}));
    page.replaceKey("/Contents", contents);
    page.replaceKey("/Resources", resources);
    return pdf.makeIndirectObject(page);
}

}  // namespace

Result<void> images_to_pdf(const std::vector<std::filesystem::path>& images, const std::filesystem::path& output,
                           ExistingOutput existing) {
    if (images.empty()) return fail("Select at least one image");
    auto document = empty_document("1.5");
    if (!document) return fail(document.error());
    QPDF& pdf = *document->pdf;
    try {
        Handle pages = Handle::newReserved(&pdf);
        std::vector<Handle> kids;
        auto scratch = std::make_shared<ScratchImages>();
        for (const auto& path : images) {
            auto page = add_image_page(pdf, pages, path, *scratch);
            if (!page) return fail(page.error());
            kids.push_back(*page);
        }
        Handle node = Handle::newDictionary();
        node.replaceKey("/Type", Handle::newName("/Pages"));
        node.replaceKey("/Kids", Handle::newArray(kids));
        node.replaceKey("/Count", Handle::newInteger(static_cast<long long>(kids.size())));
        pdf.replaceReserved(pages, node);
        Handle catalog = Handle::newDictionary();
        catalog.replaceKey("/Type", Handle::newName("/Catalog"));
        catalog.replaceKey("/Pages", pages);
        pdf.getTrailer().replaceKey("/Root", pdf.makeIndirectObject(catalog));
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return save_document_atomically(std::move(*document), output, existing, output_permissions(images));
}

}  // namespace quorvel
