#include "ScannedImageExport.h"

#include "Document.h"
#include "FileSystem.h"
#include "Image.h"
#include "PNG.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

const std::string NO_FREE_NAME = "Could not find an available image output name";

std::string file_stem(const fs::path& input) {
    const std::string stem = input.stem().native();
    if (stem.empty() || valid_utf8(stem) != stem) return "document";
    return stem;
}

struct PageFile {
    fs::path path;
    FileDescriptor file;
};

// Creates the page's file exclusively under the first free name, so that a
// file which appears between the look and the write is never overwritten.
Result<PageFile> create_page_file(const fs::path& folder, const std::string& stem, std::size_t n,
                                  fs::perms permissions) {
    const std::string base = stem + "-page-" + std::to_string(n);
    for (std::size_t k = 1; k <= 9999; ++k) {
        const fs::path path = folder / (k == 1 ? base + ".png" : base + "-" + std::to_string(k) + ".png");
        if (name_taken(path)) continue;
        auto created = create_new_file(path, permissions);
        if (created) return PageFile{path, std::move(*created)};
        if (!name_taken(path)) return fail("image_error|" + created.error());
    }
    return fail(NO_FREE_NAME);
}

// Writes the PNG into a file of its own; a failure removes that file.
Result<WrittenFile> write_page_png(const fs::path& folder, const std::string& stem, std::size_t n,
                                   const PixelImage& pixels, fs::perms permissions) {
    auto png = encode_png(pixels);
    if (!png) return fail("image_error|" + png.error());
    auto created = create_page_file(folder, stem, n, permissions);
    if (!created) return fail(created.error());
    auto page = written_file(created->path, created->file.get());
    auto written = page ? write_to_descriptor(created->file.get(), *png) : Result<void>(fail(page.error()));
    if (auto closed = created->file.close(); !closed && written) written = closed;
    if (!written) {
        if (page) remove_written_file(*page);
        return fail("image_error|" + written.error());
    }
    return std::move(*page);
}

}  // namespace

Result<std::vector<fs::path>> export_scanned_images(const fs::path& input, const fs::path& folder,
                                                    const std::optional<std::string>& password) {
    auto document = open_document(input, password);
    if (!document) return fail(document.error());
    if (auto made = make_directories(folder); !made) return fail(made.error());
    const std::string stem = file_stem(input);
    const fs::perms permissions = output_permissions({input});
    QPDF& pdf = *document->pdf;

    // Pages written so far go on failure, each only while its name still
    // holds it: a file moved over one meanwhile stays.
    std::vector<WrittenFile> written;
    auto give_up = [&](const std::string& error) -> Result<std::vector<fs::path>> {
        for (const auto& page : written) remove_written_file(page);
        return fail(error);
    };
    std::vector<QPDFObjectHandle> pages;
    try {
        pages = page_objects(pdf);
    } catch (const std::exception&) {
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        auto largest = largest_page_image(page_images(pages[i]));
        if (!largest) continue;
        std::optional<MemoryHeadroom> room;
        std::optional<PixelImage> pixels;
        try {
            pixels = extract_raw_image(pdf.getObjectByObjGen(largest->id), ImageUse::Png, room);
        } catch (const std::exception&) {
        }
        // Pixels read from a file cut short meanwhile are not the page's.
        if (auto whole = document_read_whole(*document); !whole) return give_up(whole.error());
        if (!pixels) continue;
        auto page = write_page_png(folder, stem, i + 1, *pixels, permissions);
        if (!page) {
            // Running out of names leaves the earlier pages in place.
            if (page.error() == NO_FREE_NAME) return fail(NO_FREE_NAME);
            return give_up(page.error());
        }
        written.push_back(std::move(*page));
    }
    if (written.empty()) return fail("unsupported_pages|No directly extractable scanned page images were found");
    std::vector<fs::path> paths;
    for (auto& page : written) paths.push_back(std::move(page.path));
    return paths;
}

}  // namespace quorvel
