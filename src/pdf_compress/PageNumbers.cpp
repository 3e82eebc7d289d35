#include "PageNumbers.h"

#include "PageStamp.h"

namespace quorvel {

Result<void> number_pages(const std::filesystem::path& input, const std::filesystem::path& output,
                          const std::optional<std::string>& password, ExistingOutput existing) {
    using Handle = QPDFObjectHandle;
    PageStamp stamp{"QuorvelFont", "Helvetica", [](std::size_t number, std::size_t count) {
                        const std::string text = std::to_string(number) + " / " + std::to_string(count);
                        return std::vector<ContentOperation>{
                            {{}, "BT"},
                            {{Handle::newName("/QuorvelFont"), Handle::newInteger(9)}, "Tf"},
                            {{single_real(0.35), single_real(0.35), single_real(0.35)}, "rg"},
                            {{Handle::newInteger(36), Handle::newInteger(22)}, "Td"},
                            {{Handle::newString(text)}, "Tj"},
                            {{}, "ET"},
                        };
                    }};
    return stamp_pages(input, output, password, stamp, existing);
}

}  // namespace quorvel
