#include "ScannedImageExport.h"

#include <functional>
#include <map>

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

// Creates the page's file and fills it through `fill`; a failure removes that
// file.
Result<WrittenFile> write_page_file(const fs::path& folder, const std::string& stem, std::size_t n,
                                    fs::perms permissions, const std::function<Result<void>(int fd)>& fill) {
    auto created = create_page_file(folder, stem, n, permissions);
    if (!created) return fail(created.error());
    auto page = written_file(created->path, created->file.get());
    auto written = page ? fill(created->file.get()) : Result<void>(fail(page.error()));
    if (auto closed = created->file.close(); !closed && written) written = closed;
    if (!written) {
        if (page) remove_written_file(*page);
        return fail("image_error|" + written.error());
    }
    return std::move(*page);
}

Result<WrittenFile> write_page_png(const fs::path& folder, const std::string& stem, std::size_t n,
                                   const PixelImage& pixels, fs::perms permissions) {
    return write_page_file(folder, stem, n, permissions, [&](int fd) -> Result<void> {
        auto written = write_png(fd, pixels);
        if (written) return {};
        return fail(written.error().output_error ? written.error().text : "image_error|" + written.error().text);
    });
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
    // An image drawn on many pages is taken once: each later page gets a copy
    // of the file written for the first (the index in `written`), or nothing
    // when its pixels could not be taken. Only when that file's name no longer
    // holds it is the image taken again.
    std::map<QPDFObjGen, std::optional<std::size_t>> taken;
    DecodeBudget budget = document_decode_budget(document_input_size(*document));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        auto largest = largest_page_image(page_images(pages[i]));
        if (!largest) continue;
        auto seen = taken.find(largest->id);
        if (seen != taken.end() && !seen->second) continue;
        std::optional<FileDescriptor> earlier;
        if (seen != taken.end())
            if (auto opened = open_written_file(written[*seen->second])) earlier = std::move(*opened);
        Result<WrittenFile> page;
        if (earlier) {
            page = write_page_file(folder, stem, i + 1, permissions,
                                   [&](int fd) { return copy_descriptor_into(earlier->get(), fd); });
        } else {
            std::optional<MemoryHeadroom> room;
            std::optional<PixelImage> pixels;
            try {
                pixels = extract_raw_image(pdf.getObjectByObjGen(largest->id), ImageUse::Png, room, &budget);
            } catch (const std::exception&) {
            }
            // Pixels read from a file cut short meanwhile are not the page's.
            if (auto whole = document_read_whole(*document); !whole) return give_up(whole.error());
            taken[largest->id] = pixels ? std::optional<std::size_t>(written.size()) : std::nullopt;
            if (!pixels) continue;
            page = write_page_png(folder, stem, i + 1, *pixels, permissions);
        }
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
