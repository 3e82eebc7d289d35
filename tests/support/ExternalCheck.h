#pragma once
// Checks of written PDFs by other programs: qpdf's structural check, and
// pages rendered by pdftoppm and read back as pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "PNG.h"
#include "TestFolder.h"

namespace quorvel::test {

inline std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// qpdf --check finds neither errors nor warnings.
inline bool qpdf_check(const std::filesystem::path& pdf) {
    std::string command = "qpdf --check " + shell_quote(pdf.string()) + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

struct RenderedPage {
    PixelImage image;  // RGB
    double dpi = 72;
    double height_pt = 0;  // the page's height in points

    // Pixels inside the box given in points from the page's lower-left corner
    // that satisfy `test` (r, g, b).
    std::size_t count(double x0, double y0, double x1, double y1,
                      const std::function<bool(int, int, int)>& test) const {
        const double scale = dpi / 72.0;
        std::size_t n = 0;
        for (long py = std::lround((height_pt - y1) * scale); py < std::lround((height_pt - y0) * scale); ++py)
            for (long px = std::lround(x0 * scale); px < std::lround(x1 * scale); ++px) {
                if (px < 0 || py < 0 || px >= static_cast<long>(image.width) || py >= static_cast<long>(image.height)) continue;
                const auto* p = &image.pixels[(static_cast<std::size_t>(py) * image.width + px) * 3];
                if (test(p[0], p[1], p[2])) ++n;
            }
        return n;
    }
};

// Page `page` (from 1) rendered with pdftoppm; an empty image when that fails.
inline RenderedPage render_page(const std::filesystem::path& pdf, int page, double dpi) {
    const std::filesystem::path prefix = pdf.string() + ".render";
    std::string command = "pdftoppm -q -png -singlefile -r " + std::to_string(static_cast<int>(dpi)) + " -f " +
                          std::to_string(page) + " -l " + std::to_string(page) + " " + shell_quote(pdf.string()) +
                          " " + shell_quote(prefix.string());
    RenderedPage rendered;
    rendered.dpi = dpi;
    if (std::system(command.c_str()) != 0) return rendered;
    const std::filesystem::path png = prefix.string() + ".png";
    auto decoded = decode_png(read_bytes(png));
    std::filesystem::remove(png);
    if (!decoded) return rendered;
    rendered.image = to_rgb(*decoded);
    rendered.height_pt = rendered.image.height * 72.0 / dpi;
    return rendered;
}

inline bool dark(int r, int g, int b) { return r < 128 && g < 128 && b < 128; }

}  // namespace quorvel::test
