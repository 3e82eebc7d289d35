#pragma once
// The commands that run one document tool each: they read the arguments, pick
// the output name in the chosen folder and turn the tool's outcome into the
// reply.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CommandDispatcher.h"
#include "PagePreview.h"

namespace quorvel::desktop {

Result<Json> pdf_page_count_command(const CommandContext& context);
Result<Json> pdf_page_previews_command(const CommandContext& context);
Result<Json> merge_pdfs_command(const CommandContext& context);
Result<Json> split_pdf_command(const CommandContext& context);
Result<Json> organize_pdf_command(const CommandContext& context);
Result<Json> number_pdf_pages_command(const CommandContext& context);
Result<Json> watermark_pdf_command(const CommandContext& context);
Result<Json> analyze_pdf_command(const CommandContext& context);
Result<Json> sanitize_pdf_command(const CommandContext& context);
Result<Json> compress_pdf_to_target_command(const CommandContext& context);
Result<Json> convert_images_to_pdf_command(const CommandContext& context);
Result<Json> export_scanned_pdf_pages_command(const CommandContext& context);

// Keys in this order: page, width, height, imageDataUrl (null without a picture).
Json page_preview_json(const PagePreview& preview);

// One password per input, in input order: the map's value under exactly the
// input's text (an empty one included), else none.
std::vector<std::optional<std::string>> merge_input_passwords(
    const std::vector<std::string>& inputs, const std::optional<std::map<std::string, std::string>>& passwords);

// The target in bytes for a size in megabytes from 0.1 to 10240, truncated.
Result<std::uint64_t> target_size_bytes(double megabytes);

}  // namespace quorvel::desktop
