#include "ContentBudget.h"

namespace quorvel {

// Measured (bench-content-budget) on some 6,100 real documents, the manuals
// of the TeX Live documentation (PSTricks, pgf, pgfplots, beamer and many
// more), R, Octave, gnuplot, Asymptote and LilyPond: none needed more than
// 17.5 bytes of content or 1.7 operators per byte of its file, and beyond the
// floor at most 4.3 bytes and 0.1 operators per byte. The most any needed was
// 239 MB and 13.6 million operators (the PSTricks geography manual, 64 MB of
// file) and 561 form visits. The share given here is four to five times the
// largest; a hostile file of a few hundred kilobytes is still stopped within a
// second, a larger one after about half a second per megabyte.
ContentBudget document_content_budget(std::uint64_t input_size) {
    ContentBudget budget;
    budget.content_bytes += 64 * input_size;
    budget.operators += 8 * input_size;
    budget.form_visits += input_size / 64;
    return budget;
}

}  // namespace quorvel
