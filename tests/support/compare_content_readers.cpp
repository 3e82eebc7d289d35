// Not a test: reads every content stream of real PDFs with the engine's
// content reader and with the one built on the object model's tokenizer, fed
// in several ways and cut short at several points, and prints every content
// the two read differently. Page content is read joined, as a page shows it,
// and each form on its own.
//
//   compare-content-readers [--thorough] <pdf or folder>...
//
// --thorough adds smaller writes and limits on bytes and operators.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "ContentReadRecord.h"
#include "TokenizerContentReader.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

struct Totals {
    std::size_t files = 0, unreadable = 0, contents = 0, reads = 0, differ = 0;
    std::uint64_t bytes = 0;
    double engine_seconds = 0, tokenizer_seconds = 0;
};

std::string decoded(QPDFObjectHandle stream) {
    auto data = stream.getStreamData(qpdf_dl_generalized);
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// Every content of the file: each page's streams joined, each form.
std::vector<std::string> contents_of(QPDF& pdf) {
    std::vector<std::string> contents;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        std::string joined;
        bool any = false;
        for (QPDFObjectHandle stream : page.getPageContents()) {
            try {
                if (any) joined += '\n';
                joined += decoded(stream);
                any = true;
            } catch (const std::exception&) {
            }
        }
        if (any) contents.push_back(std::move(joined));
    }
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isStream() || !object.getDict().getKey("/Subtype").isNameAndEquals("/Form")) continue;
        try {
            contents.push_back(decoded(object));
        } catch (const std::exception&) {
        }
    }
    return contents;
}

// Writes of a window, and with --thorough, of odd sizes, with the read cut
// short in each way halfway.
std::vector<ContentReadSettings> settings_for(std::size_t size, std::size_t operators, bool thorough) {
    if (!thorough) return {};
    std::vector<ContentReadSettings> all;
    all.push_back({.chunk = 4093});
    all.push_back({.chunk = 1021, .byte_limit = size / 2 + 17});
    all.push_back({.chunk = 65536 + 3, .stop_after = operators / 2 + 1});
    all.push_back({.chunk = 8191, .cancel_after = operators / 3 + 1});
    return all;
}

void compare(const fs::path& path, bool thorough, Totals& totals) {
    ++totals.files;
    std::vector<std::string> contents;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(path.c_str());
        contents = contents_of(pdf);
    } catch (const std::exception&) {
        ++totals.unreadable;
        return;
    }
    for (const std::string& content : contents) {
        ++totals.contents;
        totals.bytes += content.size();
        auto both = [&](const ContentReadSettings& settings) {
            using clock = std::chrono::steady_clock;
            const auto start = clock::now();
            const ContentReadRecord engine = read_content_with<ContentReader>(content, settings);
            const auto middle = clock::now();
            const ContentReadRecord tokenizer = read_content_with<TokenizerContentReader>(content, settings);
            totals.engine_seconds += std::chrono::duration<double>(middle - start).count();
            totals.tokenizer_seconds += std::chrono::duration<double>(clock::now() - middle).count();
            ++totals.reads;
            if (!(engine == tokenizer)) {
                ++totals.differ;
                std::printf("DIFFERS: %s, a content of %zu bytes, writes of %zu\n", path.c_str(), content.size(),
                            settings.chunk);
            }
            return engine.operator_count;
        };
        const std::size_t operators = both({});
        for (const ContentReadSettings& settings : settings_for(content.size(), operators, thorough)) both(settings);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool thorough = false;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--thorough") {
            thorough = true;
        } else if (fs::is_directory(arg)) {
            for (const auto& entry : fs::recursive_directory_iterator(arg))
                if (entry.is_regular_file() && entry.path().extension() == ".pdf") files.push_back(entry.path());
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: compare-content-readers [--thorough] <pdf or folder>...\n");
        return 2;
    }
    Totals totals;
    for (const fs::path& file : files) compare(file, thorough, totals);
    const double mb = static_cast<double>(totals.bytes) / 1e6;
    std::printf("%zu files (%zu unreadable), %zu contents, %.1f MB, %zu reads: %zu differ\n", totals.files,
                totals.unreadable, totals.contents, mb, totals.reads, totals.differ);
    std::printf("engine %.2f s, tokenizer %.2f s (all reads)\n", totals.engine_seconds, totals.tokenizer_seconds);
    return totals.differ == 0 ? 0 : 1;
}
