#include "Watermark.h"

#include <array>
#include <utility>

#include "PageStamp.h"

namespace quorvel {

namespace {

// Every character with the Unicode White_Space property, in UTF-8.
constexpr std::array<std::string_view, 25> WHITE_SPACE = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

bool strip_one(std::string_view& text, bool front) {
    for (auto space : WHITE_SPACE) {
        if (front ? text.starts_with(space) : text.ends_with(space)) {
            front ? text.remove_prefix(space.size()) : text.remove_suffix(space.size());
            return true;
        }
    }
    return false;
}

// Advance widths of Helvetica-Bold in thousandths of the font size for the
// character codes 32 to 126 (the standard encoding the stamp's font uses).
constexpr std::array<int, 95> HELVETICA_BOLD_WIDTHS = {
    278, 333, 474, 556, 556, 889, 722, 278, 333, 333, 389, 584, 278, 333, 278, 278,  //  !"#$%&'()*+,-./
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611,  // 0-9 :;<=>?
    975, 722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833, 722, 778,  // @A-O
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333, 584, 556,  // P-Z [\]^_
    278, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611,  // `a-o
    611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584,       // p-z {|}~
};
constexpr double HELVETICA_BOLD_CAP_HEIGHT = 718;

constexpr int FONT_SIZE = 44;
constexpr double DIAGONAL = 0.707;  // cosine and sine of the 45 degree turn
constexpr double FIXED_X = 150, FIXED_Y = 300;

double text_width(std::string_view text) {
    double units = 0;
    for (unsigned char c : text)
        if (c >= 32 && c <= 126) units += HELVETICA_BOLD_WIDTHS[c - 32];
    return units * FONT_SIZE / 1000;
}

// Where the baseline starts: the fixed place from the visible box's
// lower-left corner; on a page too small to hold that place, the place that
// puts the middle of the text (and of its capitals' height) at the middle of
// the page.
std::pair<double, double> baseline_start(std::string_view text, const std::optional<VisibleBox>& box) {
    if (!box) return {FIXED_X, FIXED_Y};
    if (FIXED_X < box->width && FIXED_Y < box->height) return {box->left + FIXED_X, box->bottom + FIXED_Y};
    const double along = DIAGONAL * text_width(text) / 2;
    const double across = DIAGONAL * HELVETICA_BOLD_CAP_HEIGHT * FONT_SIZE / 1000 / 2;
    return {box->left + box->width / 2 - along + across, box->bottom + box->height / 2 - along - across};
}

}  // namespace

Result<std::string> watermark_text(std::string_view text) {
    while (strip_one(text, true)) {
    }
    while (strip_one(text, false)) {
    }
    bool ascii = true;
    for (unsigned char c : text) ascii = ascii && c < 0x80;
    if (text.empty() || text.size() > 120 || !ascii)
        return fail("invalid_watermark|Watermark must contain 1-120 ASCII characters");
    return std::string(text);
}

Result<void> watermark_pages(const std::filesystem::path& input, const std::filesystem::path& output,
                             std::string_view text, const std::optional<std::string>& password,
                             ExistingOutput existing) {
    auto trimmed = watermark_text(text);
    if (!trimmed) return fail(trimmed.error());
    using Handle = QPDFObjectHandle;
    PageStamp stamp{"QuorvelWatermark", "Helvetica-Bold",
                    [shown = *trimmed](std::size_t, std::size_t, const std::optional<VisibleBox>& box) {
                        const auto [x, y] = baseline_start(shown, box);
                        return std::vector<ContentOperation>{
                            {{}, "q"},
                            {{}, "BT"},
                            {{Handle::newName("/QuorvelWatermark"), Handle::newInteger(FONT_SIZE)}, "Tf"},
                            {{single_real(0.72), single_real(0.72), single_real(0.72)}, "rg"},
                            {{single_real(DIAGONAL), single_real(DIAGONAL), single_real(-DIAGONAL),
                              single_real(DIAGONAL), placement_number(x), placement_number(y)},
                             "Tm"},
                            {{Handle::newString(shown)}, "Tj"},
                            {{}, "ET"},
                            {{}, "Q"},
                        };
                    }};
    return stamp_pages(input, output, password, stamp, existing);
}

}  // namespace quorvel
