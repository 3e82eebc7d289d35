#pragma once
// Builds small PDFs and images for the tests, with the same object model the
// programs use.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PixelImage.h"

namespace quorvel::test {

// Smooth gradients with fine noise: thousands of colours, like a photograph.
PixelImage photo_like(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1);
// The same, in shades of grey only (stored as RGB unless `as_gray`).
PixelImage gray_photo_like(std::uint32_t width, std::uint32_t height, bool as_gray);
// Black strokes on white: a text scan.
PixelImage text_scan_like(std::uint32_t width, std::uint32_t height, bool as_gray);
// Two flat colours in blocks: a logo.
PixelImage two_colour(std::uint32_t width, std::uint32_t height);

// A progressive JPEG of grey or RGB pixels: libjpeg's own script of scans (6
// for grey, 10 for colour) or, given `scans`, that many (at most 704 a
// component): a DC scan, then AC scans of single coefficients refined bit by
// bit.
std::string progressive_jpeg(const PixelImage& image, int scans = 0, int quality = 75);
// A baseline JPEG as the library writes it into its own buffer, set up as the
// engine's encoder sets it (every component sampled 1x1).
std::string baseline_library_jpeg(const PixelImage& image, int quality);

enum class ImageEncoding { Flate, DCT, Uncompressed };

struct PdfEncryption {
    std::string user_password;
    std::string owner_password;
    bool aes256 = false;
};

class PdfFactory {
  public:
    PdfFactory();
    // The document `pdf` holds, to build on or to write again (encrypted, say).
    explicit PdfFactory(std::string pdf);
    QPDF& pdf() { return *pdf_; }

    // An image XObject with DeviceRGB or DeviceGray from the pixels' kind.
    QPDFObjectHandle add_image(const PixelImage& image, ImageEncoding encoding = ImageEncoding::Flate,
                               int jpeg_quality = 92);
    // An image XObject holding `jpeg` as it is.
    QPDFObjectHandle add_jpeg(const std::string& jpeg, std::uint32_t width, std::uint32_t height, bool gray);
    QPDFObjectHandle add_form(const std::string& content, QPDFObjectHandle resources,
                              std::optional<std::array<double, 6>> matrix = std::nullopt);
    // A page whose XObject resources are `xobjects` (name without slash -> object).
    QPDFObjectHandle add_page(const std::string& content, const std::map<std::string, QPDFObjectHandle>& xobjects = {},
                              double width = 612, double height = 792);
    // A page that draws one image scaled to `drawn_width` x `drawn_height` points.
    QPDFObjectHandle add_image_page(QPDFObjectHandle image, double drawn_width, double drawn_height);

    void save(const std::filesystem::path& path, const std::optional<PdfEncryption>& encryption = std::nullopt,
              bool object_streams = false);
    std::string bytes(const std::optional<PdfEncryption>& encryption = std::nullopt, bool object_streams = false);

  private:
    QPDFObjectHandle add_image_stream(const std::string& data, std::uint32_t width, std::uint32_t height, bool gray,
                                      const std::string& filter);
    std::string source_;  // what a document read from bytes reads from, as long as it lives
    std::shared_ptr<QPDF> pdf_;
    int image_counter_ = 0;
};

// A one-page PDF drawing a large photo-like image at 3 x 2 inches.
void write_photo_pdf(const std::filesystem::path& path, std::uint32_t width = 1800, std::uint32_t height = 1200,
                     const std::optional<PdfEncryption>& encryption = std::nullopt);

// A grey scanned page saved linearized, as scanners do, and cut at 97 %: the
// object model repairs it into a document without pages.
void write_truncated_scan_pdf(const std::filesystem::path& path);

// A classic PDF written by hand: objects numbered from 1 in the order given
// (object 1 must be the catalog), with `trailer_extra` added to the trailer.
std::string handmade_pdf(const std::vector<std::string>& objects, const std::string& trailer_extra = "");
// Text written as `prefix`, `count` copies of `fill` (or of `unit`, when
// given), then `suffix`: a body of hundreds of megabytes described in a few
// bytes.
struct TextRun {
    std::string prefix;
    char fill = ' ';
    std::uint64_t count = 0;
    std::string suffix;
    std::string unit = {};

    std::uint64_t size() const { return prefix.size() + count * (unit.empty() ? 1 : unit.size()) + suffix.size(); }
};
// The runs one after another, deflated a block at a time: never held whole.
std::string deflate_runs(const std::vector<TextRun>& runs);
// An object stream of a handmade file: the objects it holds, its /Length when
// that is not written directly (e.g. "9 0 R"), more dictionary entries, and
// whether its data is deflated a second time (a body of gigabytes then takes
// kilobytes, as a hostile file's does, not a thousandth of its size).
struct PackedStream {
    std::vector<TextRun> objects;
    std::string length;
    std::string extra;
    bool deflated_twice = false;
};
// A PDF 1.5 file with a cross-reference stream: `objects` numbered from 1 (the
// first the catalog), then each Flate object stream in turn, numbered just
// before the objects it holds; `trailer_extra` goes into the trailer (with a
// /Root of its own, the catalog may be anywhere).
// "{length K}" in any object stands for the stored size of stream K (from 0),
// so that a /Length can be kept elsewhere. Streams are deflated as they are
// made: a body of hundreds of megabytes takes a few hundred kilobytes and
// never sits in memory.
// `entries` replaces the cross-reference entries of the objects it numbers
// (object 0 included), whatever the file holds.
struct XrefEntry {
    int type = 0;
    std::uint32_t field = 0;   // offset, or object stream number
    std::uint16_t second = 0;  // generation, or index in the stream
};
std::string object_streams_pdf(const std::vector<std::string>& objects, const std::vector<PackedStream>& streams,
                               const std::string& trailer_extra = "",
                               const std::map<std::size_t, XrefEntry>& entries = {});
// The same with one object stream (number n + 1) holding one more object
// (n + 2) whose body is `prefix`, `count` copies of `fill` and `suffix`.
std::string object_stream_pdf(const std::vector<std::string>& objects, const std::string& prefix, char fill,
                              std::uint64_t count, const std::string& suffix);
// Catalog, page tree and one empty page: the smallest useful handmade PDF.
std::vector<std::string> one_page_objects();

std::size_t count_pages(const std::filesystem::path& path, const std::string& password = "");
// The stored bytes of each page's largest image ("" for a page without).
std::vector<std::string> page_image_bytes(const std::filesystem::path& path);

}  // namespace quorvel::test
