#pragma once
// The work that reading a document's content streams may take: one budget for
// the whole document, shared by all its pages.
#include <cstdint>

namespace quorvel {

// A few kilobytes of content may inflate to gigabytes, forms that draw one
// another several times make a walk grow exponentially with their nesting, and
// a thousand pages may each draw content that takes seconds to read; unbounded,
// such a document takes minutes or never ends. Once any count runs out, the
// work on the document's content stops.
//
// Content is read at 150 to 900 MB a second, whatever its shape (dense vector
// drawing: some 20 million operators a second), and a form visit costs a few
// microseconds besides its content. The floor alone stops a hostile document
// within about half a second; the share that grows with the file keeps the
// whole content of real documents within reach (see document_content_budget).
struct ContentBudget {
    std::uint64_t form_visits = 100'000;
    std::uint64_t operators = 8'000'000;
    std::uint64_t content_bytes = 64ull << 20;  // decoded: page content and every form read

    bool ran_out() const { return form_visits == 0 || operators == 0 || content_bytes == 0; }
};

// The budget for a document whose file takes `input_size` bytes: the floor
// above, plus as much again as a real document of that size could need.
ContentBudget document_content_budget(std::uint64_t input_size);

}  // namespace quorvel
