#pragma once
// Inputs shaped like real-world files for the document tools' tests, and the
// checks every written PDF must pass.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "Document.h"
#include "ExternalCheck.h"
#include "JPEG.h"
#include "PdfFactory.h"
#include "TestFolder.h"

namespace quorvel::test {

inline std::string stream_object(const std::string& entries, const std::string& data) {
    return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

inline std::string label_content(int page) {
    return "BT /F1 24 Tf 30 100 Td (P" + std::to_string(page) + ") Tj ET";
}

// Five pages under two intermediate page-tree nodes. The root carries the
// shared resources and a MediaBox, node A a Rotate, node B its own MediaBox;
// page 1 links to page 3, an outline item points at page 3, and page 5 draws
// a photo. The page objects are numbered against page order (objects 7, 6,
// 9, 8, 11 are pages 1 to 5), as in files that were edited.
inline std::string shaped_pdf() {
    PixelImage photo = photo_like(240, 160);
    std::string jpeg = *encode_jpeg(photo, 90);
    std::vector<std::string> objects = {
        /* 1 */ "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /PageMode /UseOutlines >>",
        /* 2 */ "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 5 /MediaBox [0 0 300 400] /Resources 5 0 R >>",
        /* 3 */ "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R 6 0 R] /Count 2 /Rotate 90 >>",
        /* 4 */ "<< /Type /Pages /Parent 2 0 R /Kids [9 0 R 8 0 R 11 0 R] /Count 3 /MediaBox [0 0 200 250] >>",
        /* 5 */ "<< /Font << /F1 12 0 R >> >>",
        /* 6: page 2 */ "<< /Type /Page /Parent 3 0 R /Contents 15 0 R >>",
        /* 7: page 1 */ "<< /Type /Page /Parent 3 0 R /Contents 14 0 R /Annots [19 0 R] >>",
        /* 8: page 4 */ "<< /Type /Page /Parent 4 0 R /Contents 17 0 R >>",
        /* 9: page 3 */ "<< /Type /Page /Parent 4 0 R /Contents 16 0 R >>",
        /* 10 */ "<< /Type /Outlines /First 13 0 R /Last 13 0 R /Count 1 >>",
        /* 11: page 5 */
        "<< /Type /Page /Parent 4 0 R /Contents 18 0 R "
        "/Resources << /Font << /F1 12 0 R >> /XObject << /Im1 20 0 R >> >> >>",
        /* 12 */ "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        /* 13 */ "<< /Title (Page three) /Parent 10 0 R /Dest [9 0 R /XYZ 0 250 0] >>",
        /* 14 */ stream_object("", label_content(1)),
        /* 15 */ stream_object("", label_content(2)),
        /* 16 */ stream_object("", label_content(3)),
        /* 17 */ stream_object("", label_content(4)),
        /* 18 */ stream_object("", "q 150 0 0 100 20 120 cm /Im1 Do Q " + label_content(5)),
        /* 19 */ "<< /Type /Annot /Subtype /Link /Rect [10 10 90 40] /Border [0 0 0] /Dest [9 0 R /Fit] >>",
        /* 20 */
        stream_object("/Type /XObject /Subtype /Image /Width 240 /Height 160 /ColorSpace /DeviceRGB "
                      "/BitsPerComponent 8 /Filter /DCTDecode",
                      jpeg),
    };
    return handmade_pdf(objects, "/Info << /Title (Shaped) >>");
}

inline void write_shaped_pdf(const std::filesystem::path& path) { write_text(path, shaped_pdf()); }

// A PDF of `count` pages labelled P1.. with a "Helvetica" font each.
inline void write_labelled_pdf(const std::filesystem::path& path, int count,
                               const std::optional<PdfEncryption>& encryption = std::nullopt) {
    PdfFactory factory;
    QPDF& pdf = factory.pdf();
    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    for (int i = 1; i <= count; ++i) {
        QPDFObjectHandle page = factory.add_page(label_content(i));
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", font);
        page.getKey("/Resources").replaceKey("/Font", fonts);
    }
    factory.save(path, encryption);
}

inline void load_pdf(QPDF& pdf, const std::filesystem::path& path, const std::string& password = "") {
    pdf.setSuppressWarnings(true);
    pdf.processFile(path.c_str(), password.c_str());
}

inline bool is_encrypted(const std::filesystem::path& path) {
    QPDF pdf;
    load_pdf(pdf, path);
    return pdf.isEncrypted();
}

// The labels the pages show, in page order ("P3" for a page that shows "(P3)").
inline std::vector<std::string> page_labels(const std::filesystem::path& path, const std::string& password = "") {
    QPDF pdf;
    load_pdf(pdf, path, password);
    std::vector<std::string> labels;
    static const std::regex label(R"(\((P\d+)\))");
    for (auto& page : pdf.getAllPages()) {
        std::smatch match;
        std::string content = page_content(page);
        labels.push_back(std::regex_search(content, match, label) ? match[1].str() : "?");
    }
    return labels;
}

// The value a page has or inherits.
inline QPDFObjectHandle inherited(QPDFObjectHandle page, const std::string& key) {
    for (QPDFObjectHandle node = page; node.isDictionary(); node = node.getKey("/Parent"))
        if (node.hasKey(key)) return node.getKey(key);
    return QPDFObjectHandle::newNull();
}

// The file passes qpdf's structural check and every page renders without a
// complaint from the renderer (a font or image the page names but lacks).
inline void expect_sound_pdf(const std::filesystem::path& path) {
    SCOPED_TRACE(path.string());
    EXPECT_TRUE(qpdf_check(path));
    const std::string prefix = path.string() + ".render";
    const std::string log = path.string() + ".log";
    const std::string command = "pdftoppm -r 12 -png " + shell_quote(path.string()) + " " + shell_quote(prefix) +
                                " 2> " + shell_quote(log);
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_bytes(log), "");
    std::filesystem::remove(log);
    for (auto& entry : std::filesystem::directory_iterator(path.parent_path()))
        if (entry.path().string().rfind(prefix, 0) == 0) std::filesystem::remove(entry.path());
}

}  // namespace quorvel::test
