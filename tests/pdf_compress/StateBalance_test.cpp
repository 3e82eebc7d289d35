#include "StateBalance.h"

#include <gtest/gtest.h>

#include "ObservedFilters.h"
#include "PdfFactory.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

QPDFObjectHandle plain_stream(PdfFactory& f, const std::string& content) {
    return QPDFObjectHandle::newStream(&f.pdf(), content);
}

std::pair<std::size_t, std::size_t> counted(const StateBalance& balance) {
    return {balance.unmatched_restores, balance.unclosed_saves};
}

}  // namespace

TEST(StateBalance, StreamsCountAsTheirContentJoined) {
    struct Case {
        std::vector<std::string> streams;
        std::size_t restores, saves;
    } cases[] = {
        {{"q q", "Q"}, 0, 1},
        {{"Q", "q"}, 1, 1},
        {{"q", "Q Q"}, 1, 0},
        {{"q q Q", "Q Q q", "Q"}, 1, 0},
        {{"q [(a) 1", "(b)] TJ Q Q"}, 1, 0},  // an array split between streams
        {{"q (a", "b) Tj Q Q", "q"}, 1, 1},   // a string
        {{"q % no line feed", "Q Q"}, 1, 0},  // a comment at a stream's very end
        {{"q ) Q", "Q"}, 0, 1},               // content that cannot be read ends the count
        {{"q", "", "q"}, 0, 2},
    };
    for (auto& c : cases) {
        PdfFactory f;
        std::vector<QPDFObjectHandle> streams;
        for (auto& content : c.streams) streams.push_back(plain_stream(f, content));
        ContentBalances balances;
        EXPECT_EQ(counted(content_state_balance(streams, balances)), std::make_pair(c.restores, c.saves))
            << c.streams.front();
    }
}

TEST(StateBalance, AStreamThatDoesNotDecodeEndsTheCount) {
    PdfFactory f;
    QPDFObjectHandle broken = plain_stream(f, "q q q not deflated");
    broken.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    ContentBalances balances;
    EXPECT_EQ(counted(content_state_balance({plain_stream(f, "q"), broken, plain_stream(f, "q")}, balances)),
              std::make_pair(std::size_t{0}, std::size_t{1}));
}

TEST(StateBalance, AStreamShownByManyPagesIsCountedOnce) {
    register_observed_filters();
    PdfFactory f;
    QPDFObjectHandle shared = plain_stream(f, "");
    shared.replaceStreamData("q q", QPDFObjectHandle::newName(COUNTED_FILTER), QPDFObjectHandle::newNull());
    const int decodes_before = counted_decodes;
    ContentBalances balances;
    for (int page = 0; page < 3; ++page)
        EXPECT_EQ(counted(content_state_balance({shared, plain_stream(f, "Q")}, balances)),
                  std::make_pair(std::size_t{0}, std::size_t{1}));
    EXPECT_EQ(counted_decodes - decodes_before, 1);
    // Each stream with the line feed that follows it.
    EXPECT_EQ(ContentBudget{}.content_bytes - balances.budget.content_bytes, 4u + 3 * 2);
}

TEST(StateBalance, TheBudgetIsTheDocuments) {
    // Four pages of "Q q q" each (6 bytes with the line feed, 3 operators)
    // and a budget for two and a bit: the third page counts what it read
    // before the budget ran out, the fourth nothing.
    struct Case {
        std::string what;
        ContentBudget budget;
        std::pair<std::size_t, std::size_t> third;
    } cases[] = {
        {"operators", {.operators = 2 * 3 + 2}, {1, 1}},
        {"content bytes", {.content_bytes = 2 * 6 + 3}, {0, 0}},
    };
    for (auto& c : cases) {
        PdfFactory f;
        ContentBalances balances{c.budget, {}};
        std::vector<std::pair<std::size_t, std::size_t>> pages;
        for (int page = 0; page < 4; ++page)
            pages.push_back(counted(content_state_balance({plain_stream(f, "Q q q")}, balances)));
        using Counts = std::pair<std::size_t, std::size_t>;
        EXPECT_EQ(pages, (std::vector<Counts>{{1, 2}, {1, 2}, c.third, {0, 0}})) << c.what;
    }
}
