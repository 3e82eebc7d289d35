/*
 * Runs the document tools behind the page's commands: each command reads its arguments from the
 * context, calls a tool and turns the outcome into JSON or an error text. Commands that make a
 * single file go through write_tool_output, which creates the folder, picks a name and replies
 * with the path; splitting and image export hand the folder to the tool and reply with a list of
 * paths. Page counts, previews and analysis take no output folder. Nothing is remembered here
 * between calls.
 */
#include "ToolCommands.h"

#include <cmath>
#include <filesystem>

#include "Analysis.h"
#include "FileSystem.h"
#include "ImagesToPDF.h"
#include "Merge.h"
#include "Organize.h"
#include "OutputName.h"
#include "PageNumbers.h"
#include "Sanitize.h"
#include "Save.h"
#include "ScannedImageExport.h"
#include "Split.h"
#include "TargetSize.h"
#include "ToolOutputName.h"
#include "Watermark.h"

namespace quorvel::desktop {

namespace fs = std::filesystem;

namespace {

// Stands in for an absent "limit" only; a limit of 0 is passed on as 0.
constexpr std::uint64_t DEFAULT_PREVIEW_LIMIT = 80;

// Creates the chosen folder, takes the free name for `requested_name` in it and
// lets `write` make the file there; the reply is the file's path. Every tool
// gets ExistingOutput::Keep from its caller: names are tested, not reserved,
// and the "-new" name is not tested at all, so the save must not replace
// whatever got there first.
template <class Write>
Result<Json> write_tool_output(const std::string& output_dir, const std::string& requested_name, Write write) {
    // The folder comes first, so a failure here ends the command before a name is tested or the
    // tool runs. A folder made here stays in place when `write` fails.
    if (auto made = make_directories(output_dir); !made) return fail(made.error());
    const fs::path output = unique_output_path(output_dir, requested_name);
    if (auto written = write(output); !written) return fail(written.error());
    return Json(output.string());
}

// Keeps the order of `paths`; an empty list gives an empty array, not null.
Json path_list_json(const std::vector<fs::path>& paths) {
    Json list = Json::array();
    for (const auto& path : paths) list.push_back(path.string());
    return list;
}

// The input PDF and the chosen folder, read in that order.
struct InputAndFolder {
    std::string path;
    std::string output_dir;
};

Result<InputAndFolder> read_input_and_folder(const CommandArguments& args) {
    InputAndFolder read;
    QUORVEL_READ_INTO(read.path, read_path(args, "path"));
    QUORVEL_READ_INTO(read.output_dir, read_path(args, "outputDir"));
    return read;
}

// The input PDF and its password, read in that order.
struct InputAndPassword {
    std::string path;
    std::optional<std::string> password;
};

Result<InputAndPassword> read_input_and_password(const CommandArguments& args) {
    InputAndPassword read;
    QUORVEL_READ_INTO(read.path, read_path(args, "path"));
    QUORVEL_READ_INTO(read.password, read_optional_text(args, "password"));
    return read;
}

// The commands that read `path`, `outputDir` and `password` only and write
// one file named "{stem}{suffix}".
template <class Tool>
Result<Json> run_single_output_tool(const CommandContext& context, std::string_view suffix, Tool tool) {
    // `tool` is called with input, output, password and the existing-output rule, and its result
    // is tested for success only. A function with that parameter order, such as number_pages, can
    // therefore be handed over as it is.
    InputAndFolder io;
    std::optional<std::string> password;
    QUORVEL_READ_INTO(io, read_input_and_folder(context.args));
    QUORVEL_READ_INTO(password, read_optional_text(context.args, "password"));
    // The lambda borrows `io` and `password`; they outlive it because write_tool_output calls it
    // before returning.
    return write_tool_output(io.output_dir, tool_output_name(io.path, suffix), [&](const fs::path& output) {
        return tool(io.path, output, password, ExistingOutput::Keep);
    });
}

}  // namespace

// A page without an image still carries the "imageDataUrl" key, set to null, so that each entry
// has the same four keys.
Json page_preview_json(const PagePreview& preview) {
    Json json;
    json["page"] = preview.page;
    json["width"] = preview.width;
    json["height"] = preview.height;
    json["imageDataUrl"] = preview.image_data_url ? Json(*preview.image_data_url) : Json(nullptr);
    return json;
}

// Lines the passwords up with `inputs` by position, one entry for each input. A key must equal the
// input's text exactly: for "a.pdf" and "b.pdf" with a map holding only "b.pdf", the result is
// none, then the password of "b.pdf". A path listed twice gets its password twice, and keys that
// match no input are ignored.
std::vector<std::optional<std::string>> merge_input_passwords(
    const std::vector<std::string>& inputs, const std::optional<std::map<std::string, std::string>>& passwords) {
    std::vector<std::optional<std::string>> chosen;
    chosen.reserve(inputs.size());
    for (const auto& input : inputs) {
        std::optional<std::string> password;
        if (passwords)
            if (auto found = passwords->find(input); found != passwords->end()) password = found->second;
        chosen.push_back(std::move(password));
    }
    return chosen;
}

// Counts a megabyte as 1048576 bytes and drops the fraction of a byte: 0.1 gives 104857 and 10240
// gives 10737418240. Both ends of the range are accepted.
Result<std::uint64_t> target_size_bytes(double megabytes) {
    // NaN compares false with both bounds, so isfinite is what turns it away; converting it to an
    // integer below would be undefined.
    if (!std::isfinite(megabytes) || megabytes < 0.1 || megabytes > 10240.0)
        return fail("invalid_target|Target size must be between 0.1 MB and 10 GB");
    return static_cast<std::uint64_t>(megabytes * 1048576.0);
}

// Replies with the bare number rather than an object.
Result<Json> pdf_page_count_command(const CommandContext& context) {
    InputAndPassword input;
    QUORVEL_READ_INTO(input, read_input_and_password(context.args));
    auto count = page_count(input.path, input.password);
    if (!count) return fail(count.error());
    return Json(*count);
}

Result<Json> pdf_page_previews_command(const CommandContext& context) {
    InputAndPassword input;
    std::optional<std::uint64_t> limit;
    QUORVEL_READ_INTO(input, read_input_and_password(context.args));
    QUORVEL_READ_INTO(limit, read_optional_count(context.args, "limit"));
    auto previews = page_previews(input.path, input.password, limit.value_or(DEFAULT_PREVIEW_LIMIT));
    if (!previews) return fail(previews.error());
    Json list = Json::array();
    // Entries follow the order in which page_previews returned them; each holds its own page
    // number too.
    for (const auto& preview : *previews) list.push_back(page_preview_json(preview));
    return list;
}

Result<Json> merge_pdfs_command(const CommandContext& context) {
    std::vector<std::string> paths;
    std::string output_dir;
    std::optional<std::string> filename;
    std::optional<std::map<std::string, std::string>> passwords;
    QUORVEL_READ_INTO(paths, read_path_list(context.args, "paths"));
    QUORVEL_READ_INTO(output_dir, read_path(context.args, "outputDir"));
    QUORVEL_READ_INTO(filename, read_optional_text(context.args, "filename"));
    QUORVEL_READ_INTO(passwords, read_optional_text_map(context.args, "passwords"));
    // The name is settled before the folder is created, so a refused file name leaves nothing on
    // disk.
    auto name = chosen_file_name(filename, "merged.pdf");
    if (!name) return fail(name.error());
    return write_tool_output(output_dir, *name, [&](const fs::path& output) {
        // Both lists come from `paths` in the same order, which keeps each password beside its
        // document. The map is searched with the path text as it was read, before the conversion
        // to fs::path.
        return merge_documents(std::vector<fs::path>(paths.begin(), paths.end()), output,
                               merge_input_passwords(paths, passwords), ExistingOutput::Keep);
    });
}

Result<Json> split_pdf_command(const CommandContext& context) {
    InputAndFolder io;
    std::vector<std::vector<std::uint32_t>> ranges;
    std::optional<std::string> password;
    QUORVEL_READ_INTO(io, read_input_and_folder(context.args));
    QUORVEL_READ_INTO(ranges, read_page_lists(context.args, "ranges"));
    QUORVEL_READ_INTO(password, read_optional_text(context.args, "password"));
    // The tool gets the folder itself, since one request can give several files;
    // unique_output_path and write_tool_output play no part here.
    auto parts = split_document(io.path, io.output_dir, ranges, password);
    if (!parts) return fail(parts.error());
    return path_list_json(*parts);
}

Result<Json> organize_pdf_command(const CommandContext& context) {
    InputAndFolder io;
    std::vector<std::uint32_t> pages;
    std::optional<RotationMap> rotations;
    std::optional<std::string> password;
    QUORVEL_READ_INTO(io, read_input_and_folder(context.args));
    QUORVEL_READ_INTO(pages, read_page_list(context.args, "pages"));
    QUORVEL_READ_INTO(rotations, read_optional_rotations(context.args, "rotations"));
    QUORVEL_READ_INTO(password, read_optional_text(context.args, "password"));
    return write_tool_output(io.output_dir, tool_output_name(io.path, "-organized.pdf"), [&](const fs::path& output) {
        // Absent rotations become an empty map, so the tool is handed a map in either case.
        return organize_pages(io.path, output, pages, rotations.value_or(RotationMap{}), password,
                              ExistingOutput::Keep);
    });
}

// Argument reading, naming and the reply come from the shared helper; only the suffix and the tool
// are chosen here.
Result<Json> number_pdf_pages_command(const CommandContext& context) {
    return run_single_output_tool(context, "-numbered.pdf", number_pages);
}

// Needs "text" besides the three common arguments, so it can't use run_single_output_tool and
// repeats its steps with the extra read in between.
Result<Json> watermark_pdf_command(const CommandContext& context) {
    InputAndFolder io;
    std::string text;
    std::optional<std::string> password;
    QUORVEL_READ_INTO(io, read_input_and_folder(context.args));
    QUORVEL_READ_INTO(text, read_text(context.args, "text"));
    QUORVEL_READ_INTO(password, read_optional_text(context.args, "password"));
    return write_tool_output(io.output_dir, tool_output_name(io.path, "-watermarked.pdf"),
                             [&](const fs::path& output) {
                                 return watermark_pages(io.path, output, text, password, ExistingOutput::Keep);
                             });
}

Result<Json> analyze_pdf_command(const CommandContext& context) {
    InputAndPassword input;
    QUORVEL_READ_INTO(input, read_input_and_password(context.args));
    auto analysis = analyze_document(input.path, input.password);
    if (!analysis) return fail(analysis.error());
    // The analysis goes back as JSON in the reply; no file name is chosen.
    return analysis_json(*analysis);
}

Result<Json> sanitize_pdf_command(const CommandContext& context) {
    return run_single_output_tool(context, "-private.pdf", sanitize_document);
}

Result<Json> compress_pdf_to_target_command(const CommandContext& context) {
    InputAndFolder io;
    double target_mb = 0;
    std::optional<std::string> password;
    bool preserve_encryption = false;
    QUORVEL_READ_INTO(io, read_input_and_folder(context.args));
    QUORVEL_READ_INTO(target_mb, read_number(context.args, "targetMb"));
    QUORVEL_READ_INTO(password, read_optional_text(context.args, "password"));
    QUORVEL_READ_INTO(preserve_encryption, read_boolean(context.args, "preserveEncryption"));
    // Checked before write_tool_output, so a target out of range creates no folder and starts no
    // compression.
    auto target = target_size_bytes(target_mb);
    if (!target) return fail(target.error());
    return write_tool_output(io.output_dir, tool_output_name(io.path, "-target.pdf"), [&](const fs::path& output) {
        auto stats = compress_to_target(io.path, output, *target, password, preserve_encryption, ExistingOutput::Keep);
        // The statistics are dropped: write_tool_output needs only success or an error, and the
        // reply is the file's path as for the other single-file tools.
        return stats ? Result<void>() : fail(stats.error());
    });
}

Result<Json> convert_images_to_pdf_command(const CommandContext& context) {
    std::vector<std::string> paths;
    std::string output_dir;
    std::optional<std::string> filename;
    QUORVEL_READ_INTO(paths, read_path_list(context.args, "paths"));
    QUORVEL_READ_INTO(output_dir, read_path(context.args, "outputDir"));
    QUORVEL_READ_INTO(filename, read_optional_text(context.args, "filename"));
    // Follows the merge command's order, with the name before the folder, but has no passwords to
    // match to its inputs.
    auto name = chosen_file_name(filename, "images.pdf");
    if (!name) return fail(name.error());
    return write_tool_output(output_dir, *name, [&](const fs::path& output) {
        return images_to_pdf(std::vector<fs::path>(paths.begin(), paths.end()), output, ExistingOutput::Keep);
    });
}

Result<Json> export_scanned_pdf_pages_command(const CommandContext& context) {
    InputAndFolder io;
    std::optional<std::string> password;
    QUORVEL_READ_INTO(io, read_input_and_folder(context.args));
    QUORVEL_READ_INTO(password, read_optional_text(context.args, "password"));
    auto images = export_scanned_images(io.path, io.output_dir, password);
    if (!images) return fail(images.error());
    // One request can produce several images, so the reply is an array of paths even when it holds
    // just one.
    return path_list_json(*images);
}

}  // namespace quorvel::desktop
