#include "Watermark.h"

#include <array>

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
    PageStamp stamp{"QuorvelWatermark", "Helvetica-Bold", [shown = *trimmed](std::size_t, std::size_t) {
                        return std::vector<ContentOperation>{
                            {{}, "q"},
                            {{}, "BT"},
                            {{Handle::newName("/QuorvelWatermark"), Handle::newInteger(44)}, "Tf"},
                            {{single_real(0.72), single_real(0.72), single_real(0.72)}, "rg"},
                            {{single_real(0.707), single_real(0.707), single_real(-0.707), single_real(0.707),
                              Handle::newInteger(150), Handle::newInteger(300)},
                             "Tm"},
                            {{Handle::newString(shown)}, "Tj"},
                            {{}, "ET"},
                            {{}, "Q"},
                        };
                    }};
    return stamp_pages(input, output, password, stamp, existing);
}

}  // namespace quorvel
