#pragma once
// How far pages' content leaves the graphics-state stack off balance: its
// "q" and "Q" counted, each content stream once per document.
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <map>
#include <vector>

#include "ContentBudget.h"
#include "ContentStream.h"

namespace quorvel {

// Restores with nothing saved, and saves never restored.
struct StateBalance {
    std::size_t unmatched_restores = 0;
    std::size_t unclosed_saves = 0;
};

// Content with balance `first` followed by content with balance `then`: the
// restores of `then` close what `first` left open before they count unmatched.
StateBalance followed_by(const StateBalance& first, const StateBalance& then);

// One stream counted on its own.
struct StreamBalance {
    bool decodes = true;  // else nothing of it counts, nor of what follows it
    ContentReadEnd end = ContentReadEnd::Complete;
    StateBalance balance;
};

// The counting of one document's content: what is left of its budget, and
// the streams counted so far.
struct ContentBalances {
    ContentBudget budget;
    std::map<QPDFObjGen, StreamBalance> streams;
};

// The balance of a page's content streams, as if joined by line feeds
// (entries that are not streams are left out). A stream that does not decode
// ends the count, as does content that cannot be read: what was counted up to
// there stands. A stream read whole is counted once and its balance reused on
// every page that shows it. Once the budget has run out, the count stops there
// too, and later pages count nothing.
StateBalance content_state_balance(const std::vector<QPDFObjectHandle>& streams, ContentBalances& balances);

}  // namespace quorvel
