/*
 * Prints "number / count" on pages by handing stamp_pages a font and a callback that builds the
 * text operations from a page's number, the page count and its visible box. The paths, password
 * and overwrite choice go straight to that call, whose result is returned unchanged.
 */
#include "PageNumbers.h"

#include "PageStamp.h"

namespace quorvel {

Result<void> number_pages(const std::filesystem::path& input, const std::filesystem::path& output,
                          const std::optional<std::string>& password, ExistingOutput existing) {
    using Handle = QPDFObjectHandle;
    PageStamp stamp{"QuorvelFont", "Helvetica",
                    [](std::size_t number, std::size_t count, const std::optional<VisibleBox>& box) {
                        const std::string text = std::to_string(number) + " / " + std::to_string(count);
                        // Near the lower-left corner of what the reader shows.
                        const VisibleBox corner = box.value_or(VisibleBox{});
                        // Tf must name the same font resource as the stamp above, and must come
                        // before Tj, which draws with it. A box with left 10 and bottom 20 starts
                        // the text at 46, 42.
                        return std::vector<ContentOperation>{
                            {{}, "BT"},
                            {{Handle::newName("/QuorvelFont"), Handle::newInteger(9)}, "Tf"},
                            {{single_real(0.35), single_real(0.35), single_real(0.35)}, "rg"},
                            {{placement_number(corner.left + 36), placement_number(corner.bottom + 22)}, "Td"},
                            {{Handle::newString(text)}, "Tj"},
                            {{}, "ET"},
                        };
                    }};
    return stamp_pages(input, output, password, stamp, existing);
}

}  // namespace quorvel
