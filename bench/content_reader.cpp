// Not a test: how fast content is read, per shape of content. For generated
// content of each shape (some 32 MiB each: nested arrays and dictionaries,
// long strings, hex strings, comments, inline images, small operators, text)
// and for the page content of real PDFs given, it prints the rate in MB of
// decoded content a second of the drawn-size walk and of the graphics-state
// count that page numbers and the watermark take, and of the bare reader next
// to the reader built on the object model's tokenizer that came before it.
// Then the console program (the one built here, or an older build given)
// compresses and numbers a page whose content inflates to 400 MiB of nested
// arrays, and numbers and watermarks a page of 4 million tiny inline images;
// it prints exit status, time and peak memory of each run.
//
//   bench-content-reader [--program PATH] [--no-programs] [--shape NAME] [--pdf FILE]... [folder]
//
// The two generated files (17 MB in all) are kept in the folder and used
// again by later runs.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "BenchArguments.h"
#include "ContentStream.h"
#include "Document.h"
#include "DrawnSize.h"
#include "MadeFiles.h"
#include "PdfFactory.h"
#include "ProgramRun.h"
#include "StateBalance.h"
#include "TokenizerContentReader.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t UNLIMITED = std::numeric_limits<std::uint64_t>::max() / 2;
constexpr std::size_t SHAPE_SIZE = 32u << 20;

// `unit()` again and again until `size` bytes.
std::string repeated(std::size_t size, const std::function<std::string()>& unit) {
    std::string content;
    content.reserve(size + 4096);
    while (content.size() < size) content += unit();
    return content;
}

struct Shape {
    const char* name;
    std::function<std::string()> make;
};

std::vector<Shape> shapes() {
    auto random = std::make_shared<std::mt19937>(7);
    auto bytes = [random](std::size_t count) {
        std::string data(count, '\0');
        for (char& c : data) c = static_cast<char>((*random)() & 0xff);
        return data;
    };
    return {
        {"nested arrays", [] {
             return repeated(SHAPE_SIZE, [] { return std::string(64, '[') + "1 (a) /N" + std::string(64, ']') + " TJ\n"; });
         }},
        {"nested dictionaries", [] {
             return repeated(SHAPE_SIZE, [] {
                 return "/OC << /A << /B << /C [1 2] /D (x) /E << /F true >> >> >> /G 3 >> BDC EMC\n";
             });
         }},
        {"long strings", [] {
             std::string text = "(";
             while (text.size() < 60000) text += "A line of text, with \\(parentheses\\) and (nested) ones\\n ";
             return repeated(SHAPE_SIZE, [&] { return text + ") Tj\n"; });
         }},
        {"hex strings", [] {
             std::string hex = "<";
             while (hex.size() < 60000) hex += "0A1b2C3d 4E5f6071 ";
             return repeated(SHAPE_SIZE, [&] { return hex + "> Tj\n"; });
         }},
        {"comments", [] {
             return repeated(SHAPE_SIZE, [] {
                 return "% a comment that goes on for a while, as some producers write them\nq Q\n";
             });
         }},
        {"inline images", [bytes] {
             return repeated(SHAPE_SIZE, [&] { return "BI /W 4 /H 4 /BPC 8 /CS /G ID " + bytes(16) + " EI\n"; });
         }},
        {"small operators", [] {
             return repeated(SHAPE_SIZE, [] { return "q 1 0 0 1 10.5 20.25 cm 10 20 m 30.75 40.5 l S Q\n"; });
         }},
        {"text", [] {
             return repeated(SHAPE_SIZE, [] {
                 return "BT /F1 9.9626 Tf 72 720 Td [(Hello)-333(W)80(orld)]TJ 0 -11.955 Td (again) Tj ET\n";
             });
         }},
    };
}

double seconds_of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A page's content with the resources it draws from.
struct PageContent {
    std::string content;
    QPDFObjectHandle resources;
};

struct Rates {
    double walk = 0, count = 0, reader = 0, tokenizer = 0;  // MB/s
};

template <class Reader>
double bare_read_seconds(const std::vector<PageContent>& pages) {
    return seconds_of([&] {
        for (const PageContent& page : pages) {
            std::size_t operators = 0;
            Reader reader(
                [&](const ContentOperator&) {
                    ++operators;
                    return true;
                },
                UNLIMITED);
            write_content(page.content, reader);
            reader.close();
        }
    });
}

Rates rates(QPDF& pdf, const std::vector<PageContent>& pages, bool with_tokenizer) {
    double bytes = 0;
    for (const PageContent& page : pages) bytes += static_cast<double>(page.content.size());
    const double mb = bytes / 1e6;
    Rates rates;
    // The walk reads the forms that pages draw too, at every placement: its
    // rate is of all it read.
    double walked = 0;
    const double walk_seconds = seconds_of([&] {
        for (const PageContent& page : pages) {
            ContentBudget budget{UNLIMITED, UNLIMITED, UNLIMITED};
            DrawnSizeMap sizes;
            FormPath path;
            collect_drawn_image_sizes(pdf, page.content, page.resources, {}, sizes, path, 0, budget);
            walked += static_cast<double>(UNLIMITED - budget.content_bytes);
        }
    });
    rates.walk = walked / 1e6 / walk_seconds;
    // The count reads streams: each page's content as one stream stored as it is.
    std::vector<QPDFObjectHandle> streams;
    for (const PageContent& page : pages) streams.push_back(QPDFObjectHandle::newStream(&pdf, page.content));
    rates.count = mb / seconds_of([&] {
        for (const QPDFObjectHandle& stream : streams) {
            ContentBalances balances{{UNLIMITED, UNLIMITED, UNLIMITED}, {}};
            content_state_balance({stream}, balances);
        }
    });
    rates.reader = mb / bare_read_seconds<ContentReader>(pages);
    if (with_tokenizer) rates.tokenizer = mb / bare_read_seconds<TokenizerContentReader>(pages);
    return rates;
}

void print_rates(const std::string& name, double mb, const Rates& r) {
    std::printf("%-34s %8.1f MB  walk %7.1f MB/s  count %7.1f MB/s  reader %7.1f MB/s  before %6.1f MB/s\n",
                name.c_str(), mb, r.walk, r.count, r.reader, r.tokenizer);
    std::fflush(stdout);
}

// Each page's content, its streams decoded and joined by line feeds.
std::vector<PageContent> page_contents(QPDF& pdf) {
    std::vector<PageContent> pages;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        PageContent read{"", page.getAttribute("/Resources", false)};
        for (QPDFObjectHandle stream : page.getPageContents()) {
            try {
                auto data = stream.getStreamData(qpdf_dl_generalized);
                if (!read.content.empty()) read.content += '\n';
                read.content.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
            } catch (const std::exception&) {
            }
        }
        pages.push_back(std::move(read));
    }
    return pages;
}

// One page drawing an 8 x 8 photo after `content` (deflated), and `junk`
// bytes of noise in a stream that the catalog keeps.
std::string page_after(const std::string& deflated_content, std::size_t junk) {
    PdfFactory f;
    QPDFObjectHandle page = f.add_page("", {{"Im", f.add_image(photo_like(8, 8))}});
    page.getKey("/Contents")
        .replaceStreamData(deflated_content, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    if (junk > 0) {
        std::mt19937 random(3);
        std::string noise(junk, '\0');
        for (char& c : noise) c = static_cast<char>(random() & 0xff);
        f.pdf().getRoot().replaceKey("/PieceInfo", f.pdf().makeIndirectObject(QPDFObjectHandle::newStream(&f.pdf(), noise)));
    }
    return bench::bytes_as_made(f.pdf());
}

const std::string DRAW_IMAGE = "\nq 72 0 0 72 36 36 cm /Im Do Q\n";

// 400 MiB of arrays nested 1,000 deep, and 5 MB of noise: the file buys the
// content budget to read it all.
std::string nested_arrays_file() {
    const std::string unit = std::string(1000, '[') + std::string(1000, ']') + "\n";
    return page_after(deflate_runs({{"", ' ', (400u << 20) / unit.size(), DRAW_IMAGE, unit}}), 5u << 20);
}

// 4 million inline images of two grey pixels each, every pixel a byte of noise.
std::string inline_images_file() {
    std::mt19937 random(5);
    std::string content;
    for (int i = 0; i < 4'000'000; ++i) {
        content += "BI /W 2 /H 1 /BPC 8 /CS /G ID ";
        content += static_cast<char>(random() & 0xff);
        content += static_cast<char>(random() & 0xff);
        content += " EI\n";
    }
    return page_after(deflate_runs({{content + DRAW_IMAGE, ' ', 0, ""}}), 0);
}

}  // namespace

int main(int argc, char** argv) {
    bool programs = true;
    std::string only;
    std::vector<fs::path> manuals;
    const bench::BenchArguments arguments = bench::bench_arguments(
        argc, argv, "quorvel-bench-content-reader", [&](const std::string& arg, const char* next) {
            if (arg == "--no-programs") {
                programs = false;
                return 1;
            }
            if (arg == "--shape" && next) {
                only = next;
                return 2;
            }
            if (arg == "--pdf" && next) {
                manuals.emplace_back(next);
                return 2;
            }
            return 0;
        });

    std::printf("rate of decoded content read (MB/s): the drawn-size walk, the q/Q count, the bare reader,\n"
                "and before: the bare reader built on the object model's tokenizer\n");
    for (const Shape& shape : shapes()) {
        if (!only.empty() && only != shape.name) continue;
        QPDF pdf;
        pdf.emptyPDF();
        QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
        resources.getKey("/XObject").replaceKey("/N", pdf.makeIndirectObject(QPDFObjectHandle::parse(
                                                          "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 >>")));
        std::vector<PageContent> pages{{shape.make(), resources}};
        print_rates(shape.name, static_cast<double>(pages[0].content.size()) / 1e6, rates(pdf, pages, true));
    }
    for (const fs::path& manual : manuals) {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(manual.c_str());
        const std::vector<PageContent> pages = page_contents(pdf);
        double bytes = 0;
        for (const PageContent& page : pages) bytes += static_cast<double>(page.content.size());
        print_rates(manual.filename().string(), bytes / 1e6, rates(pdf, pages, true));
    }
    if (!programs) return 0;

    const fs::path& folder = arguments.folder;
    const fs::path nested = folder / "nested-arrays.pdf", images = folder / "inline-images.pdf";
    bench::make_once(nested, nested_arrays_file);
    bench::make_once(images, inline_images_file);
    struct Run {
        const char* name;
        fs::path input;
        const char* command;
    };
    const Run runs[] = {
        {"400 MiB of nested arrays", nested, "compress"},
        {"400 MiB of nested arrays", nested, "number"},
        {"4 million inline images", images, "number"},
        {"4 million inline images", images, "watermark"},
    };
    std::printf("\nprogram: %s\n", arguments.program.c_str());
    const fs::path output = folder / "out.pdf", err = folder / "stderr.txt";
    for (const Run& run : runs) {
        std::vector<std::string> args = {run.command, run.input.string(), output.string()};
        if (std::string(run.command) == "compress") args.push_back("balanced");
        if (std::string(run.command) == "watermark") args.push_back("DRAFT");
        fs::remove(output);
        const bench::ProgramRun ran = bench::run_program(arguments.program, args, err, {8ull << 30, 300});
        const std::string size = std::to_string(fs::file_size(run.input) / 100000 / 10.0).substr(0, 4) + " MB";
        std::printf("%-26s %-8s %-9s exit %3d  %7.2f s  peak %7.1f MiB  %s\n", run.name, size.c_str(), run.command,
                    ran.status, ran.seconds, ran.peak_mib, ran.said.c_str());
        std::fflush(stdout);
    }
    fs::remove(output);
    fs::remove(err);
    return 0;
}
