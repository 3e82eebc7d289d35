#include "CompressOneFile.h"

#include <sys/stat.h>

#include "FileSystem.h"
#include "MemoryBudget.h"
#include "TemporaryFiles.h"
#include "PdfFileName.h"

namespace quorvel::desktop {

namespace {

namespace fs = std::filesystem;

const std::string CANCELLED = "cancelled|Compression cancelled";

// The temporary file, open from its exclusive creation until it becomes the
// output: the engine writes it through this descriptor, never by its name,
// which anyone who may write into the output folder could point elsewhere.
// Removed on every other way out, but only while its name is still ours.
struct TemporaryFile {
    fs::path path;
    FileDescriptor file;
    TemporaryMark mark;
    ~TemporaryFile() {
        if (file) remove_open_file(path, file.get());
    }
};

std::uint64_t size_or_zero(const fs::path& path) {
    auto size = size_of_file(path);
    return size ? *size : 0;
}

bool names_regular_file(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The driver's steps; what fails returns its error text.
Result<FileResult> run_steps(const fs::path& input, const fs::path& output_folder, const std::string& profile,
                             const std::atomic<bool>& cancel, ReservedOutputs& reserved,
                             const std::optional<AdvancedCompressionSettings>& advanced,
                             const std::optional<std::string>& password, bool preserve_encryption,
                             const CompressionEngine& engine, MemoryBudgetScope& budget,
                             const std::function<bool()>& wait_to_run_alone, TemporaryFile& temporary) {
    if (cancel.load()) return fail(CANCELLED);
    if (!names_regular_file(input) || !has_pdf_extension(input.filename().native()))
        return fail("invalid_pdf|Input is not a PDF file");
    if (auto made = make_directories(output_folder); !made) return fail("Cannot create output folder: " + made.error());

    auto held = reserved.lock();
    if (!held) return fail("Output reservation state is unavailable");
    auto output = reserve_output_path(std::move(*held), output_folder, input);
    if (!output) return fail(output.error());

    const fs::path part = fs::path(output->native() + ".part");
    const CompressionSettings settings = compression_settings_for(profile, advanced);
    // The output gets the input's permission bits: a private input stays private.
    auto created = create_new_file(part, output_permissions({input}));
    if (!created) return fail("Cannot reserve temporary output: " + created.error());
    temporary.path = part;
    temporary.file = std::move(*created);
    temporary.mark = TemporaryMark(part, temporary.file.get());

    Result<CompressionStats> stats;
    for (bool alone = false;;) {
        stats = engine(input, CompressionOutput(part, temporary.file.get()), settings, &cancel, password,
                       preserve_encryption);
        if (!budget.refused_for_sharing_only() || !wait_to_run_alone) break;
        // Alone and refused still, the file needs more than the ceiling
        // leaves it beside the program's other work: its own failure.
        if (alone) {
            budget.take_refusal_as_its_own();
            break;
        }
        // Refused only because the batch's other files held the memory: once
        // they are done, again, alone.
        if (!wait_to_run_alone()) break;
        alone = true;
        budget.start_over();
    }
    if (cancel.load()) {
        // What a refusal left behind is gone with the attempt: the file was cancelled.
        budget.start_over();
        return fail(CANCELLED);
    }
    if (!stats) return fail(stats.error());
    auto output_bytes = size_of_descriptor(temporary.file.get());
    if (!output_bytes || *output_bytes == 0) return fail("The compression engine produced an empty file");
    if (cancel.load()) return fail(CANCELLED);
    if (auto kept = memory_budget_kept(); !kept) return fail(kept.error());
    // Never replaces a file that appeared under the reserved name meanwhile.
    if (auto moved = move_open_file(part, temporary.file, *output, false); !moved)
        return fail("Could not finalize output: " + moved.error());

    FileResult result;
    result.outputPath = display_path(*output);
    result.outputBytes = *output_bytes;
    result.success = true;
    result.imagesProcessed = stats->images_recompressed;
    result.targetDpi = settings.target_dpi;
    result.strategy = strategy_label(*stats);
    result.imagesSeen = stats->images_seen;
    result.imagesDownsampled = stats->images_downsampled;
    result.usedOriginal = stats->used_original;
    return result;
}

}  // namespace

FileResult compress_one_file(const std::string& input_path, const fs::path& output_folder, const std::string& profile,
                             const std::atomic<bool>& cancel, ReservedOutputs& reserved,
                             const std::optional<AdvancedCompressionSettings>& advanced,
                             const std::optional<std::string>& password, bool preserve_encryption,
                             const CompressionEngine& engine, std::uint64_t memory_budget,
                             const std::function<bool()>& wait_to_run_alone) {
    const auto started = std::chrono::steady_clock::now();
    const fs::path input(input_path);
    const std::uint64_t input_bytes = size_or_zero(input);
    std::string error;
    try {
        TemporaryFile temporary;
        auto result = within_memory_budget(
            [&](MemoryBudgetScope& budget) {
                return run_steps(input, output_folder, profile, cancel, reserved, advanced, password,
                                 preserve_encryption, engine, budget, wait_to_run_alone, temporary);
            },
            memory_budget);
        if (result) {
            result->inputPath = input_path;
            result->inputBytes = input_bytes;
            result->savedPercent = saved_percent(input_bytes, *result->outputBytes);
            result->durationMs = milliseconds_since(started);
            return *result;
        }
        error = result.error();
    } catch (...) {
        error = exception_error_text(std::current_exception());
    }
    return failed_file_result(error, input_path, input_bytes, started);
}

}  // namespace quorvel::desktop
