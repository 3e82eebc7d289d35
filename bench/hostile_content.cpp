// Compression of pages built to make the drawn-size walk expensive: content
// that inflates to 1.25 GB from a few kilobytes, forms that draw one another
// many times, the largest real-looking page the walk's budget still reads
// whole, and an object stream that decodes to 400 MB. Each page draws a photo 4 inches wide that is worth downsampling only
// when the walk measured the page whole. Prints seconds and peak memory per
// case; each runs in its own process.
// Usage: build/bin/bench-hostile-content [folder for the generated PDFs]
#include <zlib.h>

#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Compression.h"
#include "Filter.h"
#include "PdfFactory.h"
#include "ProgramRun.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

// `total` bytes of `unit` repeated, then `tail`, deflated without ever holding
// them. Every block is flushed alike, so a second deflate packs the result tight.
std::string deflate_repeated(const std::string& unit, std::uint64_t total, const std::string& tail = "") {
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    std::string block;
    while (block.size() < (1u << 20)) block += unit;
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    block.resize(1u << 20);
    std::string last = tail;
    for (std::uint64_t done = 0; done < total || !last.empty();) {
        std::uint64_t part = std::min<std::uint64_t>(block.size(), total - done);
        done += part;
        z.next_in = reinterpret_cast<Bytef*>(part > 0 ? block.data() : last.data());
        z.avail_in = static_cast<uInt>(part > 0 ? part : last.size());
        if (part == 0) last.clear();
        const int flush = done == total && last.empty() ? Z_FINISH : Z_FULL_FLUSH;
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, flush);
            out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
        if (flush == Z_FINISH) break;
    }
    deflateEnd(&z);
    return out;
}

// A page that draws a 1200 x 800 photo 4 inches wide, after `content`.
QPDFObjectHandle photo_page(PdfFactory& f) {
    return f.add_page("", {{"X", f.add_image(photo_like(1200, 800))}});
}
const std::string PLACEMENT = "\nq 288 0 0 192 36 36 cm /X Do Q\n";

void inflating_content(PdfFactory& f) {
    QPDFObjectHandle page = photo_page(f);
    std::string once = deflate_repeated("          ", 1250ull << 20, PLACEMENT);
    page.getKey("/Contents")
        .replaceStreamData(*quorvel::deflate(once, 9), QPDFObjectHandle::parse("[/FlateDecode /FlateDecode]"),
                           QPDFObjectHandle::newNull());
}

void nested_forms(PdfFactory& f, int levels, int draws) {
    QPDFObjectHandle image = f.add_image(photo_like(1200, 800));
    QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
    resources.getKey("/XObject").replaceKey("/X", image);
    QPDFObjectHandle form = f.add_form("q 288 0 0 192 0 0 cm /X Do Q", resources);
    for (int level = 1; level < levels; ++level) {
        std::string content;
        for (int i = 0; i < draws; ++i) content += "/N Do ";
        resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
        resources.getKey("/XObject").replaceKey("/N", form);
        form = f.add_form(content, resources);
    }
    f.add_page("/F Do", {{"F", form}});
}

// Vector drawing inside the walk's budget: 48 MiB, 7 million operators.
void dense_page(PdfFactory& f) {
    QPDFObjectHandle page = photo_page(f);
    const std::string unit = "q 0.5 0 0 0.5 10.25 20.75 cm 1 0 0 RG 10 20 m 30.5 40.25 l 50 60 l h S Q\n";
    page.getKey("/Contents")
        .replaceStreamData(deflate_repeated(unit, 48ull << 20, PLACEMENT), QPDFObjectHandle::newName("/FlateDecode"),
                           QPDFObjectHandle::newNull());
}

void many_operators(PdfFactory& f) {
    QPDFObjectHandle page = photo_page(f);
    page.getKey("/Contents")
        .replaceStreamData(deflate_repeated("q Q ", 36ull << 20, PLACEMENT), QPDFObjectHandle::newName("/FlateDecode"),
                           QPDFObjectHandle::newNull());
}

// A one-page file of some 400 KB whose catalog refers to a string of 400 MB
// kept in a compressed object stream.
std::string object_stream_bomb() {
    return object_stream_pdf({"<< /Type /Catalog /Pages 2 0 R /Extra 5 0 R >>",
                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},
                             "(", 'A', 400ull << 20, ")");
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    fs::create_directories(folder);
    struct Case {
        const char* name;
        std::function<void(PdfFactory&)> build;
        std::function<std::string()> file = {};  // the whole file, written as it is
    } cases[] = {
        {"content inflating to 1.25 GB", inflating_content},
        {"12 nested forms drawing the next 4 times", [](PdfFactory& f) { nested_forms(f, 12, 4); }},
        {"16 nested forms drawing the next 10 times", [](PdfFactory& f) { nested_forms(f, 16, 10); }},
        {"48 MiB of vector content (inside the budget)", dense_page},
        {"18 million q/Q operators (over the budget)", many_operators},
        {"object stream holding a 400 MB string", nullptr, object_stream_bomb},
    };
    for (auto& c : cases) {
        const fs::path input = folder / "quorvel-bench-hostile.pdf";
        const fs::path output = folder / "quorvel-bench-hostile-out.pdf";
        if (c.file) {
            std::ofstream(input, std::ios::binary) << c.file();
        } else {
            // Saved with the streams as built: the writer would otherwise
            // inflate the hostile content and deflate it once.
            PdfFactory f;
            c.build(f);
            QPDFWriter writer(f.pdf(), input.c_str());
            writer.setCompressStreams(false);
            writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_none);
            writer.write();
        }
        const bench::ProgramRun run = bench::in_child([&] {
            auto stats = compress_document(input, output, profile_settings("balanced"), nullptr, std::nullopt, false);
            if (!stats) std::fprintf(stderr, "%s\n", stats.error().c_str());
            return !stats ? 2 : stats->images_downsampled == 0 ? 0 : 1;
        });
        std::printf("%-46s %9ju bytes  %6.2f s  peak %7.1f MiB  photo %s\n", c.name,
                    static_cast<std::uintmax_t>(fs::file_size(input)), run.seconds, run.peak_mib,
                    run.status == 0 ? "kept at its stored size" : run.status == 1 ? "downsampled" : "compression failed");
        fs::remove(input);
        fs::remove(output);
    }
    return 0;
}
