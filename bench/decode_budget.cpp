// What real documents take of the decode budget: for each PDF given (or every
// PDF under the folders given), the samples that compression decodes from its
// images (scan export and previews decode some of the same images, never
// more), in all and per byte of the file, next to the budget that the file
// gets, with the time it took. Last, the largest figures: the budget's share
// that grows with the file must keep well above the samples per byte, and its
// floor above the samples of any small document.
// Usage: build/bin/bench-decode-budget <pdf or folder>...
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "DecodeBudget.h"
#include "Document.h"
#include "Image.h"
#include "Object.h"
#include "PdfInputs.h"

using namespace quorvel;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t UNLIMITED = std::numeric_limits<std::uint64_t>::max();

struct Decoded {
    std::uint64_t samples = 0;
    std::size_t images = 0, taken = 0;
};

// Every image the engine would decode, as it decodes them.
Decoded decode_all(QPDF& pdf) {
    DecodeBudget budget{UNLIMITED};
    Decoded decoded;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        try {
            if (!object.isStream() || name_value(object.getDict(), "/Subtype") != "Image") continue;
        } catch (const std::exception&) {
            continue;
        }
        ++decoded.images;
        std::optional<MemoryHeadroom> room;
        if (extract_raw_image(object, ImageUse::Thumbnail, room, &budget)) ++decoded.taken;
    }
    decoded.samples = UNLIMITED - budget.samples;
    return decoded;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<fs::path> inputs = bench::pdf_inputs(argc, argv);
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: bench-decode-budget <pdf or folder>...\n");
        return 2;
    }
    std::printf("%-44s %10s %7s %12s %9s %12s %7s\n", "", "bytes", "images", "samples", "per byte", "budget", "s");
    double most_per_byte = 0;
    std::uint64_t most_samples = 0;
    std::string per_byte_name, samples_name;
    for (const fs::path& input : inputs) {
        auto document = open_document(input, std::nullopt);
        if (!document) continue;
        const std::uint64_t size = document_input_size(*document);
        const auto start = std::chrono::steady_clock::now();
        Decoded decoded;
        try {
            decoded = decode_all(*document->pdf);
        } catch (const std::exception& e) {
            std::printf("%-44.44s %s\n", input.filename().c_str(), e.what());
            continue;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double per_byte = static_cast<double>(decoded.samples) / static_cast<double>(size);
        const std::uint64_t budget = document_decode_budget(size).samples;
        if (per_byte > most_per_byte) most_per_byte = per_byte, per_byte_name = input.filename().string();
        if (decoded.samples > most_samples) most_samples = decoded.samples, samples_name = input.filename().string();
        std::printf("%-44.44s %10ju %3zu/%-3zu %12ju %9.2f %12ju %7.2f%s\n", input.filename().c_str(),
                    static_cast<std::uintmax_t>(size), decoded.taken, decoded.images,
                    static_cast<std::uintmax_t>(decoded.samples), per_byte, static_cast<std::uintmax_t>(budget),
                    seconds, decoded.samples > budget ? "  PAST THE BUDGET" : "");
        std::fflush(stdout);
    }
    std::printf("\nlargest:\n  samples per file byte %12.2f  %s\n  samples               %12ju  %s\n",
                most_per_byte, per_byte_name.c_str(), static_cast<std::uintmax_t>(most_samples),
                samples_name.c_str());
    return 0;
}
