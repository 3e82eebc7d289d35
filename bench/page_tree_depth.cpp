// How deep real page trees go: for each PDF given (or every PDF under the
// folders given), the levels of its page tree as the object model walks it,
// its pages and the time the walk took; a file the depth limit refuses says
// so. Last, the deepest tree found: the limit must stay far above it.
// Usage: build/bin/bench-page-tree-depth <pdf or folder>...
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

#include "Document.h"
#include "PageTree.h"
#include "PdfInputs.h"

using namespace quorvel;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const auto inputs = bench::pdf_inputs(argc, argv);
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: bench-page-tree-depth <pdf or folder>...\n");
        return 2;
    }
    std::printf("%-60s %6s %7s %9s\n", "file", "depth", "pages", "walk ms");
    std::size_t deepest = 0, measured = 0, refused = 0, unread = 0;
    std::string deepest_name;
    for (const fs::path& input : inputs) {
        auto document = open_document(input, std::nullopt);
        if (!document) {
            const bool too_deep = document.error().find("page tree") != std::string::npos;
            (too_deep ? refused : unread) += 1;
            std::printf("%-60.60s %s\n", input.c_str(), document.error().c_str());
            continue;
        }
        try {
            const auto start = std::chrono::steady_clock::now();
            const std::size_t depth = page_tree_depth(*document->pdf, std::numeric_limits<std::size_t>::max() - 1);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            const std::size_t pages = page_count_of(*document->pdf);
            ++measured;
            if (depth > deepest) {
                deepest = depth;
                deepest_name = input.string();
            }
            std::printf("%-60.60s %6zu %7zu %9.2f\n", input.c_str(), depth, pages, ms);
        } catch (const std::exception& e) {
            ++unread;
            std::printf("%-60.60s %s\n", input.c_str(), e.what());
        }
        std::fflush(stdout);
    }
    std::printf("\n%zu measured, %zu refused as too deep, %zu not read; limit %zu\n", measured, refused, unread,
                MAX_PAGE_TREE_DEPTH);
    std::printf("deepest page tree: %zu levels, %s\n", deepest, deepest_name.c_str());
    return 0;
}
