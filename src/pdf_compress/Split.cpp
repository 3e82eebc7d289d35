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
    // comes to hold while the parts are written, and cut from one document
    // parsed once: each part's changes are undone before the next is cut.
    auto loaded = load_document(input);
    if (!loaded) return fail(loaded.error());
    std::optional<SelectionSource> source;
    std::vector<WrittenFile> written;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        auto part = free_part_path(output_folder, stem, i + 1);
        Result<void> done = part ? Result<void>() : fail(part.error());
        if (done && !source) {
            auto opened = open_loaded_document(std::move(*loaded), password);
            auto prepared = opened ? prepare_selection_source(std::move(*opened)) : fail(opened.error());
            if (prepared) source.emplace(std::move(*prepared));
            else done = fail(prepared.error());
        }
        // Parts are only ever written under names that were free, and never
        // over a file that appeared since: removing them on failure touches
        // nothing but this call's own files.
        WrittenFile placed;
        if (done)
            done = write_page_selection(*source, input, *part, ranges[i], {}, ExistingOutput::Keep, &placed,
                                        i + 1 == ranges.size());
        if (!done) {
            remove_parts(written);
            return fail(done.error());
        }
        written.push_back(std::move(placed));
    }
    std::vector<fs::path> paths;
    for (auto& part : written) paths.push_back(std::move(part.path));
    return paths;
}

}  // namespace quorvel
