// What real documents take of the content budget: for each PDF given (or
// every PDF under the folders given), the decoded content bytes, operators
// and form visits that the drawn-size walk and the stamps' q/Q count charge,
// per byte of the file, next to the budget that the file gets. Last, the
// largest of each figure: the budget's share that grows with the file must
// keep well above them.
// Usage: build/bin/bench-content-budget <pdf or folder>...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "Document.h"
#include "DrawnSize.h"
#include "PdfInputs.h"
#include "StateBalance.h"

using namespace quorvel;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t UNLIMITED = std::numeric_limits<std::uint64_t>::max() / 2;

struct Charged {
    std::uint64_t bytes = 0, operators = 0, visits = 0;
    double seconds = 0;
};

template <typename Work>
Charged charged(Work work) {
    ContentBudget budget{UNLIMITED, UNLIMITED, UNLIMITED};
    const auto start = std::chrono::steady_clock::now();
    work(budget);
    return {UNLIMITED - budget.content_bytes, UNLIMITED - budget.operators, UNLIMITED - budget.form_visits,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<fs::path> inputs = bench::pdf_inputs(argc, argv);
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: bench-content-budget <pdf or folder>...\n");
        return 2;
    }
    std::printf("%-44s %10s %5s | %-32s | %-24s\n", "", "", "", "walk: bytes/B ops/B visits s", "q/Q count: bytes/B ops/B s");
    double most[5] = {0, 0, 0, 0, 0};
    std::string names[5];
    for (const fs::path& input : inputs) {
        auto document = open_document(input, std::nullopt);
        if (!document) continue;
        QPDF& pdf = *document->pdf;
        const double size = static_cast<double>(document_input_size(*document));
        std::size_t pages = 0;
        Charged walk, count;
        try {
            pages = page_count_of(pdf);
            walk = charged([&](ContentBudget& budget) { collect_document_drawn_sizes(pdf, budget); });
            count = charged([&](ContentBudget& budget) {
                ContentBalances balances{budget, {}};
                for (auto& page : page_objects(pdf)) content_state_balance(page_content_streams(page), balances);
                budget = balances.budget;
            });
        } catch (const std::exception& e) {
            std::printf("%-44s %s\n", input.filename().c_str(), e.what());
            continue;
        }
        const double figures[5] = {walk.bytes / size, walk.operators / size, static_cast<double>(walk.visits),
                                   count.bytes / size, count.operators / size};
        for (int i = 0; i < 5; ++i)
            if (figures[i] > most[i]) {
                most[i] = figures[i];
                names[i] = input.filename().string();
            }
        std::printf("%-44.44s %10.0f %5zu | %7.2f %6.3f %6ju %6.2f | %7.2f %6.3f %6.2f\n", input.filename().c_str(),
                    size, pages, figures[0], figures[1], static_cast<std::uintmax_t>(walk.visits), walk.seconds,
                    figures[3], figures[4], count.seconds);
        std::fflush(stdout);
    }
    const char* what[5] = {"walk content bytes per file byte", "walk operators per file byte", "walk form visits",
                           "q/Q count content bytes per file byte", "q/Q count operators per file byte"};
    std::printf("\nlargest:\n");
    for (int i = 0; i < 5; ++i) std::printf("  %-40s %10.3f  %s\n", what[i], most[i], names[i].c_str());
    return 0;
}
