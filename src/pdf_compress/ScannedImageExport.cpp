#include "ScannedImageExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

// Creates the page's file exclusively under the first free name, so that a
// file which appears between the look and the write is never overwritten.
Result<std::pair<fs::path, int>> create_page_file(const fs::path& folder, const std::string& stem, std::size_t n) {
    const std::string base = stem + "-page-" + std::to_string(n);
    for (std::size_t k = 1; k <= 9999; ++k) {
        const fs::path path = folder / (k == 1 ? base + ".png" : base + "-" + std::to_string(k) + ".png");
        if (name_taken(path)) continue;
        int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) return std::pair{path, fd};
        if (errno == EEXIST) continue;
        return fail("image_error|" + os_error_text(errno));
    }
    return fail(NO_FREE_NAME);
}

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Writes the PNG into a file of its own; a failure removes that file.
Result<fs::path> write_page_png(const fs::path& folder, const std::string& stem, std::size_t n,
                                const PixelImage& pixels) {
    auto png = encode_png(pixels);
    if (!png) return fail("image_error|" + png.error());
    auto created = create_page_file(folder, stem, n);
    if (!created) return fail(created.error());
    auto [path, fd] = *created;
    auto written = write_all(fd, *png);
    if (::close(fd) != 0 && written) written = fail(os_error_text(errno));
    if (!written) {
        ::unlink(path.c_str());
        return fail("image_error|" + written.error());
    }
    return path;
}

}  // namespace

Result<std::vector<fs::path>> export_scanned_images(const fs::path& input, const fs::path& folder,
                                                    const std::optional<std::string>& password) {
    auto document = open_document(input, password);
    if (!document) return fail(document.error());
    if (auto made = make_directories(folder); !made) return fail(made.error());
    const std::string stem = file_stem(input);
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
        if (!pixels) continue;
        auto path = write_page_png(folder, stem, i + 1, *pixels);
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
