#pragma once
// Organize: a new PDF holding chosen pages of the input, in a chosen order,
// optionally rotated.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Document.h"
#include "PageSelection.h"
#include "PageTree.h"
#include "Result.h"
#include "Save.h"

namespace quorvel {

struct DestinationIndex;
struct PageReferenceIndex;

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

// A document opened once to cut page selections out of it (a split cuts
// every part from one): what is the same for every selection is done once
// (inherited attributes pushed onto the pages, every page's Parent set to the
// root, what leads to each page indexed), and what a selection changes is
// undone once its file is written.
struct SelectionSource {
    Document document;
    PageMap pages;
    PagePositions positions;
    QPDFObjectHandle root;  // of the page tree
    // Why no selection can be cut, when the page tree does not allow one.
    std::optional<std::string> unusable;
    std::shared_ptr<const DestinationIndex> destinations;
    std::shared_ptr<const PageReferenceIndex> references;
};

// Fails for a document still waiting for its password.
Result<SelectionSource> prepare_selection_source(Document document);

// Writes the listed pages of `source.document` (read from `input`), rotated
// as given, into `output`, as organize_document does, and puts the document
// back as it was. With `last` the document is let go before the written file
// is checked, and `source` cannot be used again. `visits`, when given,
// receives how many objects the walks that pruned references visited.
Result<void> write_page_selection(SelectionSource& source, const std::filesystem::path& input,
                                  const std::filesystem::path& output, const std::vector<std::uint32_t>& pages,
                                  const RotationMap& rotations, ExistingOutput existing, WrittenFile* written,
                                  bool last, WalkVisits* visits = nullptr);

}  // namespace quorvel
