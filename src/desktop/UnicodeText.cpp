#include "UnicodeText.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace quorvel::desktop {

std::string unicode_lower(std::string_view utf8) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    text.toLower(icu::Locale::getRoot());
    std::string lowered;
    text.toUTF8String(lowered);
    return lowered;
}

}  // namespace quorvel::desktop
