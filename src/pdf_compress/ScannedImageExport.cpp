#include "ScannedImageExport.h"

#include <unistd.h>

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
Result<fs::path> write_page_png(const fs::path& folder, const std::string& stem, std::size_t n,
                                const PixelImage& pixels, fs::perms permissions) {
    auto png = encode_png(pixels);
    if (!png) return fail("image_error|" + png.error());
    auto created = create_page_file(folder, stem, n, permissions);
    if (!created) return fail(created.error());
    auto written = write_to_descriptor(created->file.get(), *png);
    const bool ours = names_open_file(created->path, created->file.get());
    if (auto closed = created->file.close(); !closed && written) written = closed;
    if (!written) {
        if (ours) ::unlink(created->path.c_str());
        return fail("image_error|" + written.error());
    }
    return created->path;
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

    std::vector<fs::path> written;
    auto give_up = [&](const std::string& error) -> Result<std::vector<fs::path>> {
        for (const auto& path : written) ::unlink(path.c_str());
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
        std::optional<PixelImage> pixels;
        try {
            pixels = extract_raw_image(pdf.getObjectByObjGen(largest->id));
        } catch (const std::exception&) {
        }
        // Pixels read from a file cut short meanwhile are not the page's.
        if (auto whole = document_read_whole(*document); !whole) return give_up(whole.error());
        if (!pixels) continue;
        auto path = write_page_png(folder, stem, i + 1, *pixels, permissions);
        if (!path) {
            // Running out of names leaves the earlier pages in place.
            if (path.error() == NO_FREE_NAME) return fail(NO_FREE_NAME);
            return give_up(path.error());
        }
        written.push_back(*path);
    }
    if (written.empty()) return fail("unsupported_pages|No directly extractable scanned page images were found");
    return written;
}

}  // namespace quorvel
