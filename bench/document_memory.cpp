// Time and peak memory of compressing (balanced profile) documents that grow:
// 300 DPI colour scans of 50, 200 and 1,000 Letter pages (about 1.9 MB a page)
// and a map of 800 tiles (25 MB) alone and joined four times (3,200 tiles).
// Each compression runs in a fresh process, so the peak is its own.
// Usage: build/bin/bench-document-memory [folder] [--keep] [--only NAME]
//   --keep leaves the generated inputs and outputs in the folder (and reuses
//   inputs found there), for comparing outputs between builds.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Compression.h"
#include "Filter.h"
#include "JPEG.h"
#include "PdfFactory.h"
#include "ProgramRun.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

// Writes a classic PDF object by object, never holding more than one stream:
// the generated files are far larger than anything worth keeping in memory.
class StreamedPdf {
  public:
    explicit StreamedPdf(const fs::path& path) : out_(path, std::ios::binary) {
        out_ << "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
        offsets_.resize(2);  // 1: catalog, 2: page tree, written last
    }
    std::size_t reserve() {
        offsets_.push_back(0);
        return offsets_.size() - 1;
    }
    void object(std::size_t number, const std::string& body) {
        begin(number);
        out_ << body << "\nendobj\n";
    }
    void stream(std::size_t number, const std::string& dict, const std::string& data) {
        begin(number);
        out_ << "<< " << dict << " /Length " << data.size() << " >>\nstream\n";
        out_.write(data.data(), static_cast<std::streamsize>(data.size()));
        out_ << "\nendstream\nendobj\n";
    }
    // A page of `width` x `height` points with the given content and XObjects
    // ("/Name n 0 R ...").
    void page(const std::string& xobjects, const std::string& content, double width, double height) {
        const std::size_t contents = reserve(), page = reserve();
        stream(contents, "", content);
        object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(width) + " " + number(height) +
                         "] /Resources << /XObject << " + xobjects + " >> >> /Contents " +
                         std::to_string(contents) + " 0 R >>");
        pages_.push_back(page);
    }
    void finish() {
        std::string kids;
        for (auto p : pages_) kids += std::to_string(p) + " 0 R ";
        object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages_.size()) + " >>");
        object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        const auto xref = static_cast<std::uint64_t>(out_.tellp());
        out_ << "xref\n0 " << offsets_.size() << "\n0000000000 65535 f \n";
        char line[32];
        for (std::size_t i = 1; i < offsets_.size(); ++i) {
            std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(offsets_[i]));
            out_ << line;
        }
        out_ << "trailer\n<< /Size " << offsets_.size() << " /Root 1 0 R >>\nstartxref\n" << xref << "\n%%EOF\n";
    }
    static std::string number(double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }

  private:
    void begin(std::size_t number) {
        offsets_[number] = static_cast<std::uint64_t>(out_.tellp());
        out_ << number << " 0 obj\n";
    }
    std::ofstream out_;
    std::vector<std::uint64_t> offsets_;
    std::vector<std::size_t> pages_;
};

std::string image_dict(const PixelImage& image, const char* filter) {
    return "/Type /XObject /Subtype /Image /Width " + std::to_string(image.width) + " /Height " +
           std::to_string(image.height) + " /BitsPerComponent 8 /ColorSpace " +
           (is_gray(image) ? "/DeviceGray" : "/DeviceRGB") + " /Filter " + filter;
}

// Letter pages, each its own 2550 x 3300 colour JPEG drawn over the whole page.
void write_scan(const fs::path& path, int pages) {
    std::vector<std::pair<PixelImage, std::string>> scans;
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        PixelImage scan = photo_like(2550, 3300, seed);
        std::string jpeg = *encode_jpeg(scan, 84);
        scans.emplace_back(PixelImage{scan.width, scan.height, scan.kind, {}}, std::move(jpeg));
    }
    StreamedPdf pdf(path);
    for (int i = 0; i < pages; ++i) {
        auto& [scan, jpeg] = scans[i % scans.size()];
        const std::size_t image = pdf.reserve();
        pdf.stream(image, image_dict(scan, "/DCTDecode"), jpeg);
        pdf.page("/Im0 " + std::to_string(image) + " 0 R", "q 612 0 0 792 0 0 cm /Im0 Do Q", 612, 792);
    }
    pdf.finish();
}

// Pages of eight 2 x 2 inch tiles: satellite photos stored as JPEG alternating
// with flat map drawings stored with Flate (which the engine leaves alone).
void write_map(const fs::path& path, int copies) {
    std::vector<std::pair<PixelImage, std::string>> tiles;
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        PixelImage photo = photo_like(480, 480, seed);
        tiles.emplace_back(PixelImage{photo.width, photo.height, photo.kind, {}}, *encode_jpeg(photo, 85));
        PixelImage drawing = two_colour(480, 480);
        const std::string raw(drawing.pixels.begin(), drawing.pixels.end());
        tiles.emplace_back(PixelImage{drawing.width, drawing.height, drawing.kind, {}}, *deflate(raw, 6));
    }
    StreamedPdf pdf(path);
    int tile = 0;
    for (int page = 0; page < 100 * copies; ++page) {
        std::string xobjects, content;
        for (int slot = 0; slot < 8; ++slot, ++tile) {
            auto& [image, data] = tiles[tile % tiles.size()];
            const std::size_t number = pdf.reserve();
            pdf.stream(number, image_dict(image, tile % 2 == 0 ? "/DCTDecode" : "/FlateDecode"), data);
            const std::string name = "/T" + std::to_string(slot);
            xobjects += name + " " + std::to_string(number) + " 0 R ";
            content += "q 144 0 0 144 " + std::to_string(144 + 150 * (slot % 2)) + " " +
                       std::to_string(60 + 160 * (slot / 2)) + " cm " + name + " Do Q\n";
        }
        pdf.page(xobjects, content, 612, 792);
    }
    pdf.finish();
}

// Compresses in a fresh process (this program run again), so that the peak
// is the compression's own and not the generator's.
bench::ProgramRun measure(const fs::path& input, const fs::path& output) {
    return bench::in_child([&] {
        ::execl("/proc/self/exe", "bench-document-memory", "--compress", input.c_str(), output.c_str(),
                static_cast<char*>(nullptr));
        return 3;
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--compress") == 0) {
        auto stats = compress_document(argv[2], argv[3], profile_settings("balanced"), nullptr, std::nullopt, false);
        if (!stats) std::fprintf(stderr, "%s\n", stats.error().c_str());
        return stats ? 0 : 1;
    }
    fs::path folder = fs::temp_directory_path();
    bool keep = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep") == 0) keep = true;
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = argv[++i];
        else folder = argv[i];
    }
    fs::create_directories(folder);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> write;
    } cases[] = {
        {"scan-50", [](const fs::path& p) { write_scan(p, 50); }},
        {"scan-200", [](const fs::path& p) { write_scan(p, 200); }},
        {"scan-1000", [](const fs::path& p) { write_scan(p, 1000); }},
        {"map", [](const fs::path& p) { write_map(p, 1); }},
        {"map-joined", [](const fs::path& p) { write_map(p, 4); }},
    };
    std::printf("%-11s %14s %14s %9s %11s\n", "document", "input bytes", "output bytes", "seconds", "peak MiB");
    for (auto& c : cases) {
        if (!only.empty() && only != c.name) continue;
        const fs::path input = folder / (std::string("quorvel-bench-") + c.name + ".pdf");
        const fs::path output = folder / (std::string("quorvel-bench-") + c.name + "-out.pdf");
        if (!keep || !fs::exists(input)) c.write(input);
        const bench::ProgramRun run = measure(input, output);
        const bool ok = run.status == 0;
        std::printf("%-11s %14ju %14ju %9.2f %11.1f%s\n", c.name, static_cast<std::uintmax_t>(fs::file_size(input)),
                    static_cast<std::uintmax_t>(ok ? fs::file_size(output) : 0), run.seconds, run.peak_mib,
                    ok ? "" : "  (compression failed)");
        std::fflush(stdout);
        if (!keep) {
            fs::remove(input);
            fs::remove(output);
        }
    }
    return 0;
}
