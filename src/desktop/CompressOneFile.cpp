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
        const std::uint64_t releases = memory_release_count();
        stats = engine(input, CompressionOutput(part, temporary.file.get()), settings, &cancel, password,
                       preserve_encryption);
        if (!budget.exceeded() || !budget.refused_for_sharing_only() || !wait_to_run_alone) break;
        // Refused only because other work held the memory: once the batch's
        // other files are done, again alone; alone and refused still (by a
        // command's work beside the batch), once that gives memory back.
        const bool again = alone ? wait_for_memory_release(releases, [&] { return cancel.load(); })
                                 : wait_to_run_alone();
        if (!again) break;
        alone = true;
        budget.start_over();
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
        MemoryBudgetScope budget(memory_budget);
        Result<FileResult> result = fail(std::string());
        try {
            result = run_steps(input, output_folder, profile, cancel, reserved, advanced, password,
                               preserve_encryption, engine, budget, wait_to_run_alone, temporary);
        } catch (const std::bad_alloc&) {
            result = fail(budget.error_text());
        }
        if (budget.exceeded()) result = fail(budget.error_text());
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
