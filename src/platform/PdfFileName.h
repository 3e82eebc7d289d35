#pragma once
#include <string_view>

namespace quorvel {

// The text after the last "." is exactly "pdf" in any ASCII letter case; a
// name whose only "." is its first character has no extension.
inline bool has_pdf_extension(std::string_view file_name) {
    auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || file_name.size() - dot != 4) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(file_name[dot + 1]) == 'p' && lower(file_name[dot + 2]) == 'd' && lower(file_name[dot + 3]) == 'f';
}

}  // namespace quorvel
