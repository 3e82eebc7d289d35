/*
 * Adapts calls from the page to the back-end operations. Each body takes what it needs from the
 * context, runs one operation and turns the outcome into JSON or passes its error text on. The
 * bodies keep no state between calls: whatever outlives a call sits behind the context's shell,
 * jobs and services.
 */
#include "Commands.h"

#include "BatchJob.h"
#include "Diagnostics.h"
#include "FileInspection.h"
#include "FolderScan.h"
#include "OpenResult.h"

namespace quorvel::desktop {

Result<Json> startup_files_command(const CommandContext& context) {
    return Json(startup_files(context.shell.arguments()));
}

// A path whose size cannot be read is answered with 0, not with an error, and a path given twice
// appears once in the reply.
Result<Json> inspect_files_command(const CommandContext& context) {
    std::vector<std::string> paths;
    QUORVEL_READ_INTO(paths, read_path_list(context.args, "paths"));
    return inspect_files(paths);
}

// A failure anywhere in the walk fails the whole command; no partial list is answered.
Result<Json> scan_pdf_folder_command(const CommandContext& context) {
    std::string path;
    bool recursive = false;
    QUORVEL_READ_INTO(path, read_path(context.args, "path"));
    QUORVEL_READ_INTO(recursive, read_boolean(context.args, "recursive"));
    auto entries = scan_pdf_folder(path, recursive);
    if (!entries) return fail(entries.error());
    // Created as an array up front, so a folder without PDFs answers [] and not null.
    Json list = Json::array();
    for (const auto& entry : *entries) list.push_back(serialize_scanned_pdf(entry));
    return list;
}

// An error answer means there is no list at all; a file that failed by itself is an entry whose
// success is false.
Result<Json> compress_pdfs_command(const CommandContext& context) {
    const auto& args = context.args;
    BatchRequest request;
    QUORVEL_READ_INTO(request.paths, read_path_list(args, "paths"));
    QUORVEL_READ_INTO(request.outputDir, read_path(args, "outputDir"));
    QUORVEL_READ_INTO(request.quality, read_text(args, "quality"));
    QUORVEL_READ_INTO(request.advancedSettings, advanced_settings_argument(args));
    QUORVEL_READ_INTO(request.password, read_optional_text(args, "password"));
    QUORVEL_READ_INTO(request.preserveEncryption, read_boolean(args, "preserveEncryption"));
    QUORVEL_READ_INTO(request.filePasswords, read_optional_text_map(args, "filePasswords"));
    QUORVEL_READ_INTO(request.inputRoot, read_optional_path(args, "inputRoot"));
    QUORVEL_READ_INTO(request.preserveStructure, read_boolean(args, "preserveStructure"));
    auto results = compress_pdfs(context.jobs, context.shell, std::move(request), context.services);
    if (!results) return fail(results.error());
    Json list = Json::array();
    for (const auto& result : *results) list.push_back(serialize_file_result(result));
    return list;
}

// Acts on the same JobControl that compress_pdfs_command gives its batch, which is how this call
// reaches that one.
Result<Json> cancel_compression_command(const CommandContext& context) {
    return Json(cancel_compression(context.jobs));
}

Result<Json> open_result_command(const CommandContext& context) {
    std::string path;
    bool reveal = false;
    QUORVEL_READ_INTO(path, read_path(context.args, "path"));
    QUORVEL_READ_INTO(reveal, read_boolean(context.args, "reveal"));
    if (auto opened = open_result(path, reveal, *context.services.launcher); !opened) return fail(opened.error());
    // Success has nothing to report, so the reply is null.
    return Json(nullptr);
}

Result<Json> export_diagnostics_command(const CommandContext& context) {
    std::string output_dir;
    QUORVEL_READ_INTO(output_dir, read_path(context.args, "outputDir"));
    auto written = export_diagnostics(output_dir, context.shell.version());
    if (!written) return fail(written.error());
    // The reply is the path really written, since the name may have been numbered.
    return Json(*written);
}

}  // namespace quorvel::desktop
