/*
 * Matches the first argument against a static table of commands, checks the argument count by that
 * row's rule and turns the outcome of the work into an exit status. The row's function receives
 * the whole argument vector, command word included, so operands start at index 1. Document work
 * runs inside a memory budget, and its result ends in a helper that prints the error and answers
 * 1, or in 0. The watch command opens no budget here, because its loop opens a separate one for
 * each file.
 */
#include "ConsoleProgram.h"

#include <functional>
#include <iostream>
#include <string_view>

#include "Analysis.h"
#include "CompressCommand.h"
#include "FileSystem.h"
#include "ImagesToPDF.h"
#include "MemoryBudget.h"
#include "PageNumbers.h"
#include "Result.h"
#include "Sanitize.h"
#include "ScannedImageExport.h"
#include "Watermark.h"

namespace quorvel::cli {

int print_usage() {
    std::cerr << "Quorvel CLI\n"
                 "  quorvel-cli compress <input.pdf> <output.pdf> [high|balanced|smallest]\n"
                 "  quorvel-cli analyze <input.pdf>\n"
                 "  quorvel-cli sanitize <input.pdf> <output.pdf>\n"
                 "  quorvel-cli number <input.pdf> <output.pdf>\n"
                 "  quorvel-cli watermark <input.pdf> <output.pdf> <text>\n"
                 "  quorvel-cli images <output.pdf> <image...>\n"
                 "  quorvel-cli export-scans <input.pdf> <output-dir>\n"
                 "  quorvel-cli watch <input-dir> <output-dir> [profile]\n"
              << std::flush;
    return 2;
}

namespace {

// Error texts can carry a code before a bar, as in "encrypted_pdf|This PDF is password protected",
// so they pass through message_part before they reach standard error.
int failed(const std::string& error) {
    std::cerr << message_part(error) << "\n" << std::flush;
    return 1;
}

int finish(const Result<void>& result) { return result ? 0 : failed(result.error()); }

int analyze(const std::string& input) {
    auto analysis = within_memory_budget([&] { return analyze_document(input, std::nullopt); });
    if (!analysis) return failed(analysis.error());
    std::string text;
    // The whole text is built before anything is printed, so an exception from the JSON conversion
    // ends in status 1 with nothing on standard output.
    try {
        text = analysis_json(*analysis).dump(2);
    } catch (const std::exception& e) {
        return failed(e.what());
    }
    std::cout << text << "\n" << std::flush;
    return 0;
}

int export_scans(const std::string& input, const std::string& folder) {
    // Paths are listed only after the entire export has succeeded; a failure prints the error and
    // none of them.
    auto written = within_memory_budget([&] { return export_scanned_images(input, folder, std::nullopt); });
    if (!written) return failed(written.error());
    for (const auto& path : *written) std::cout << display_path(path) << "\n";
    std::cout << std::flush;
    return 0;
}

// AtLeast serves commands with an optional last word or an open-ended list.
enum class Count { Exactly, AtLeast };

struct Command {
    std::string_view word;
    Count rule;
    std::size_t n;  // argument count, the command word included
    std::function<int(const std::vector<std::string>&)> run;
};

// Built on the first call and kept for the life of the process. The functions index their
// arguments without checking, so each row's count must cover every index its function reads
// unconditionally.
const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"compress", Count::AtLeast, 3,
         [](const std::vector<std::string>& a) {
             // The rule admits three arguments, so the fourth is read only after a size check.
             return finish(within_memory_budget([&] { return run_compress(a[1], a[2], a.size() > 3 ? a[3] : "balanced"); }));
         }},
        {"analyze", Count::Exactly, 2, [](const std::vector<std::string>& a) { return analyze(a[1]); }},
        {"sanitize", Count::Exactly, 3,
         [](const std::vector<std::string>& a) {
             return finish(within_memory_budget([&] { return sanitize_document(a[1], a[2], std::nullopt); }));
         }},
        {"number", Count::Exactly, 3,
         [](const std::vector<std::string>& a) {
             return finish(within_memory_budget([&] { return number_pages(a[1], a[2], std::nullopt); }));
         }},
        {"watermark", Count::Exactly, 4,
         [](const std::vector<std::string>& a) {
             return finish(within_memory_budget([&] { return watermark_pages(a[1], a[2], a[3], std::nullopt); }));
         }},
        {"images", Count::AtLeast, 3,
         [](const std::vector<std::string>& a) {
             // The output comes first and the images follow from index 2; the minimum of three
             // guarantees at least one image.
             return finish(within_memory_budget(
                 [&] { return images_to_pdf(std::vector<std::filesystem::path>(a.begin() + 2, a.end()), a[1]); }));
         }},
        {"export-scans", Count::Exactly, 3,
         [](const std::vector<std::string>& a) { return export_scans(a[1], a[2]); }},
        {"watch", Count::AtLeast, 3,
         [](const std::vector<std::string>& a) {
             // watch_folder returns only with an error text, so any return from it is a failure.
             return failed(watch_folder(a[1], a[2], a.size() > 3 ? a[3] : "balanced"));
         }},
    };
    return table;
}

}  // namespace

int cli_main(const std::vector<std::string>& args) {
    if (args.empty()) return print_usage();
    for (const auto& command : commands()) {
        if (args[0] != command.word) continue;
        // For example, a watermark text of two unquoted words gives five arguments where exactly
        // four are required, and the usage text is printed instead of using half the text.
        const bool fits = command.rule == Count::Exactly ? args.size() == command.n : args.size() >= command.n;
        if (!fits) return print_usage();
        return command.run(args);
    }
    return print_usage();
}

}  // namespace quorvel::cli
