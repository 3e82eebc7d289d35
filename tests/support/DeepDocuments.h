#pragma once
// One-page PDFs whose structures nest far deeper than real documents': each
// level an object of its own that leads to the next, so that a walk that
// recurses once a level runs out of stack where a loop goes on.
#include <cstddef>
#include <string>
#include <utility>

namespace quorvel::test {

enum class DeepStructure {
    PageTree,           // the page hangs `levels` nodes down, each node holding one kid
    ParentChain,        // the catalog names the page, whose Parent chain climbs `levels` nodes holding resources
    Outline,            // each outline entry holds the next as its only child
    NameTree,           // the named destinations' tree: each node holds the next as its only kid
    StructureTree,      // each structure element holds the next
    ActionChain,        // the open action: each action's Next is the following one
    FormsInForms,       // the page draws a form, each form draws the next
    NestedArrays,       // the page refers to arrays nested `levels` deep, written inline in one object
    FieldTree,          // each form field holds the next as its only kid; the last is the page's widget
    LengthChain,        // each stream's Length refers to the next stream
    ObjectStreamChain,  // each object is said to be kept in an object stream that is itself kept in the next
};

// Each structure and its name, in the order above.
inline constexpr std::pair<DeepStructure, const char*> DEEP_STRUCTURES[] = {
    {DeepStructure::PageTree, "page tree"},
    {DeepStructure::ParentChain, "Parent chain"},
    {DeepStructure::Outline, "outline"},
    {DeepStructure::NameTree, "name tree"},
    {DeepStructure::StructureTree, "structure tree"},
    {DeepStructure::ActionChain, "action chain"},
    {DeepStructure::FormsInForms, "forms in forms"},
    {DeepStructure::NestedArrays, "nested arrays"},
    {DeepStructure::FieldTree, "field tree"},
    {DeepStructure::LengthChain, "stream lengths"},
    {DeepStructure::ObjectStreamChain, "object streams"},
};

std::string deep_document(DeepStructure structure, std::size_t levels);

}  // namespace quorvel::test
