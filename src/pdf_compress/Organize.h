#pragma once
// Organize: a new PDF holding chosen pages of the input, in a chosen order,
// optionally rotated.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Document.h"
#include "PageTree.h"
#include "Result.h"
#include "Save.h"

namespace quorvel {

// Input page number -> absolute rotation in degrees (any integer).
using RotationMap = std::map<std::uint32_t, std::int32_t>;

// The ids of the listed pages, in the list's order with its repeats; numbers
// the map lacks are skipped.
std::vector<QPDFObjGen> page_ids_for_numbers(const std::vector<std::uint32_t>& numbers, const PageMap& pages);

// The output holds exactly the listed pages, each a direct kid of the page-tree
// root, written unencrypted through the atomic save. No other page of the
// input reaches it: what still refers to one finds null there.
Result<void> organize_pages(const std::filesystem::path& input, const std::filesystem::path& output,
                            const std::vector<std::uint32_t>& pages, const RotationMap& rotations,
                            const std::optional<std::string>& password,
                            ExistingOutput existing = ExistingOutput::Replace);
// The same on a document already opened (with its password) from `input`;
// `written`, when given, receives the file put in place.
Result<void> organize_document(Document document, const std::filesystem::path& input,
                               const std::filesystem::path& output, const std::vector<std::uint32_t>& pages,
                               const RotationMap& rotations, ExistingOutput existing = ExistingOutput::Replace,
                               WrittenFile* written = nullptr);

}  // namespace quorvel
