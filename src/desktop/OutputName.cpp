/*
 * Finds a name in a folder that nothing holds yet, trying the requested one untouched and then
 * numbered variants built from its stem and extension.
 */
#include "OutputName.h"

#include "FileSystem.h"

namespace quorvel::desktop {

namespace fs = std::filesystem;

namespace {

std::string utf8_or(const fs::path& part, const char* fallback) {
    const std::string& text = part.native();
    return text.empty() || valid_utf8(text) != text ? fallback : text;
}

}  // namespace

fs::path unique_output_path(const fs::path& folder, const std::string& requested_name) {
    const fs::path candidate = folder / requested_name;
    if (!name_taken(candidate)) return candidate;
    const fs::path name(requested_name);
    const std::string stem = utf8_or(name.stem(), "output");
    std::string extension = name.extension().native();
    // extension() keeps its dot, which is put back when the name is built: a taken "report.pdf"
    // gives "report-2.pdf", and so does a taken "report".
    if (!extension.empty()) extension.erase(0, 1);
    extension = utf8_or(extension, "pdf");
    for (int number = 2; number <= 9999; ++number) {
        fs::path numbered = folder / (stem + "-" + std::to_string(number) + "." + extension);
        if (!name_taken(numbered)) return numbered;
    }
    return folder / (stem + "-new." + extension);
}

}  // namespace quorvel::desktop
