#include "Split.h"

#include "Document.h"
#include "FileSystem.h"
#include "Organize.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

Result<fs::path> free_part_path(const fs::path& folder, const std::string& stem, std::size_t index) {
    const std::string base = stem + "-part-" + std::to_string(index);
    fs::path path = folder / (base + ".pdf");
    for (int k = 2; name_taken(path); ++k) {
        if (k > 9999) return fail("Could not find an available split output name");
        path = folder / (base + "-" + std::to_string(k) + ".pdf");
    }
    return path;
}

void remove_parts(const std::vector<fs::path>& parts) {
    for (auto& part : parts) (void)remove_file(part);
}

}  // namespace

Result<std::vector<fs::path>> split_document(const fs::path& input, const fs::path& output_folder,
                                             const std::vector<std::vector<std::uint32_t>>& ranges,
                                             const std::optional<std::string>& password) {
    const std::string stem = input.stem().string();
    if (stem.empty() || valid_utf8(stem) != stem) return fail("Invalid file name");
    // Every part is read from the one file opened here, whatever its name
    // comes to hold while the parts are written.
    auto source = load_document(input);
    if (!source) return fail(source.error());
    std::vector<fs::path> written;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        auto part = free_part_path(output_folder, stem, i + 1);
        auto document = part ? reload_document(*source) : Result<Document>(fail(part.error()));
        if (document) document = open_loaded_document(std::move(*document), password);
        // Parts are only ever written under names that were free, and never
        // over a file that appeared since: removing them on failure touches
        // nothing but this call's own files.
        auto organized = document ? organize_document(std::move(*document), input, *part, ranges[i], {},
                                                      ExistingOutput::Keep)
                                  : Result<void>(fail(document.error()));
        if (!organized) {
            remove_parts(written);
            return fail(organized.error());
        }
        written.push_back(*part);
    }
    return written;
}

}  // namespace quorvel
