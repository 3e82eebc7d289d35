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

// Each only while its name still holds the part written: a file moved over
// one meanwhile stays.
void remove_parts(const std::vector<WrittenFile>& parts) {
    for (const auto& part : parts) remove_written_file(part);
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
    std::vector<WrittenFile> written;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        auto part = free_part_path(output_folder, stem, i + 1);
        auto document = part ? reload_document(*source) : Result<Document>(fail(part.error()));
        if (document) document = open_loaded_document(std::move(*document), password);
        // Parts are only ever written under names that were free, and never
        // over a file that appeared since: removing them on failure touches
        // nothing but this call's own files.
        WrittenFile placed;
        auto organized = document ? organize_document(std::move(*document), input, *part, ranges[i], {},
                                                      ExistingOutput::Keep, &placed)
                                  : Result<void>(fail(document.error()));
        if (!organized) {
            remove_parts(written);
            return fail(organized.error());
        }
        written.push_back(std::move(placed));
    }
    std::vector<fs::path> paths;
    for (auto& part : written) paths.push_back(std::move(part.path));
    return paths;
}

}  // namespace quorvel
