#include "CompressCommand.h"

#include <chrono>
#include <iostream>
#include <thread>

#include "Document.h"
#include "FileSystem.h"
#include "MemoryBudget.h"
#include "PdfFileName.h"
#include "TemporaryOutput.h"

namespace quorvel::cli {

namespace fs = std::filesystem;

namespace {

// Opens the input as the engine will, so that a fault of the input is
// reported before anything is created for the output; the engine then works
// on this document.
Result<Document> checked_input(const fs::path& input, PipeInput pipes) {
    auto document = load_document(input, pipes);
    if (!document) return fail(document.error());
    if (document->encrypted) return fail("encrypted_pdf|This PDF is password protected");
    return document;
}

}  // namespace

Result<void> run_compress(const fs::path& input, const fs::path& output, const std::string& profile,
                          PipeInput pipes) {
    if (same_file(input, output)) return fail("The output file must not be the input file");
    auto document = checked_input(input, pipes);
    if (!document) return fail(document.error());
    const fs::path folder = output.parent_path();
    if (!folder.empty())
        if (auto made = make_directories(folder); !made) return fail(made.error());
    const CompressionSettings settings = profile_settings(profile);

    // The result is written next to the file it replaces (through any links
    // the output path names) and renamed onto it, so an interrupted or failed
    // run never leaves a partial file under the final name.
    auto target = resolve_links(output);
    if (!target) return fail(target.error());
    TemporaryOutput temporary;
    // A new output is as private as its input; a replaced file keeps its own bits.
    if (auto created = create_temporary_output(temporary, target->parent_path(), output_permissions({input}));
        !created)
        return fail(created.error());
    auto stats = compress_loaded_document(std::move(*document), input,
                                          CompressionOutput(temporary.path, temporary.fd), settings, nullptr,
                                          std::nullopt, false);
    if (!stats) return fail(stats.error());
    if (auto kept = memory_budget_kept(); !kept) return kept;
    if (auto moved = move_into_place(temporary, *target); !moved) return fail(moved.error());
    std::cout << display_path(input) << " -> " << display_path(output) << " (images " << stats->images_recompressed
              << "/" << stats->images_seen << ", downsampled " << stats->images_downsampled << ")\n"
              << std::flush;
    return {};
}

std::string watch_folder(const fs::path& input_dir, const fs::path& output_dir, const std::string& profile) {
    if (auto made = make_directories(output_dir); !made) return made.error();
    std::cout << "Watching " << display_path(input_dir) << " (Ctrl+C to stop)\n" << std::flush;
    for (;;) {
        remove_stale_temporaries(output_dir);
        std::error_code ec;
        fs::directory_iterator listing(input_dir, ec);
        if (ec) return os_error_text(ec);
        for (fs::directory_iterator end; listing != end; listing.increment(ec)) {
            if (ec) break;
            const fs::path entry = listing->path();
            const std::string name = entry.filename().string();
            if (!has_pdf_extension(name)) continue;
            const fs::path target = output_dir / entry.filename();
            std::error_code exists_error;
            if (fs::exists(target, exists_error) || exists_error) continue;
            // Each file's work has a budget of its own. A pipe, a device or a
            // socket dropped in is refused as it opens, never waited on.
            auto done = within_memory_budget([&] { return run_compress(entry, target, profile, PipeInput::Refused); });
            if (!done)
                std::cerr << display_path(entry) << ": " << done.error() << "\n" << std::flush;
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }
}

}  // namespace quorvel::cli
