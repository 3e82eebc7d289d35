#pragma once
// The privacy inspection of a document: what it carries besides its pages.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Result.h"

namespace quorvel {

struct AnalysisResult {
    std::uint64_t pages = 0;
    std::uint64_t bytes = 0;  // the file's size; 0 when it cannot be read
    bool encrypted = false;   // needs a password to open
    std::uint64_t images = 0;       // objects with /Subtype /Image
    std::uint64_t annotations = 0;  // objects with an Annots entry
    std::uint64_t attachments = 0;  // objects with an EmbeddedFiles or Filespec entry
    bool has_javascript = false;    // a JavaScript or JS entry anywhere
    std::uint64_t metadata_fields = 0;  // entries of the document information dictionary
};

Result<AnalysisResult> analyze_document(const std::filesystem::path& input, const std::optional<std::string>& password);

// Keys in this order: pages, bytes, encrypted, images, annotations,
// attachments, hasJavascript, metadataFields.
nlohmann::ordered_json analysis_json(const AnalysisResult& analysis);

}  // namespace quorvel
