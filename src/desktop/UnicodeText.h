#pragma once
// Unicode text operations that a byte-wise table cannot do right.
#include <string>
#include <string_view>

namespace quorvel::desktop {

// Full Unicode lower-casing of UTF-8 text, without regard to locale
// ("ÄBC" -> "äbc", "İ" -> "i̇"); bytes that are not UTF-8 become U+FFFD.
std::string unicode_lower(std::string_view utf8);

// True when the text is empty or made only of characters with the Unicode
// White_Space property; bytes that are not UTF-8 are not white space.
bool unicode_blank(std::string_view utf8);

}  // namespace quorvel::desktop
