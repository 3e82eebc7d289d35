#pragma once
// Two-page documents whose first page is tied to the rest of the document
// through one object that thousands of others lead to, or through a chain of
// thousands of objects each inside the last: what prunes the references to
// the second page, when only the first is kept, must visit each object once
// and walk without recursion.
#include <cstddef>
#include <filesystem>

namespace quorvel::test {

// Page 1 lists one link annotation `listings` times. The link's URI action
// leads on through Next to `chain` more URI actions, the last of which leads
// on to a GoTo action to page 2.
void write_shared_action_chain_pdf(const std::filesystem::path& path, std::size_t listings, std::size_t chain);

// `entries` outline entries in a row, each with the same URI action, which
// leads on as above.
void write_shared_outline_action_pdf(const std::filesystem::path& path, std::size_t entries, std::size_t chain);

// `threads` threads that all start at the same bead of one ring of `beads`
// beads: all on page 1 but the last, which is on page 2.
void write_shared_bead_ring_pdf(const std::filesystem::path& path, std::size_t threads, std::size_t beads);

// A form whose one field has `levels` fields below it, each the only kid of
// the one above; the lowest is a widget on page `widget_page` (1 or 2).
void write_deep_field_tree_pdf(const std::filesystem::path& path, std::size_t levels, int widget_page);

}  // namespace quorvel::test
