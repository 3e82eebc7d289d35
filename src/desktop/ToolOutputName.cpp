/*
 * Builds the file names for tool output. The default name is the input's stem plus a suffix; a
 * name sent by the page is used only after the checks that keep it a single path component.
 */
#include "ToolOutputName.h"

#include "FileSystem.h"
#include "UnicodeText.h"

namespace quorvel::desktop {

std::string document_stem(const std::filesystem::path& input) {
    const std::string stem = input.stem().native();
    // A stem that valid_utf8 would change is not UTF-8, so it is replaced whole rather than
    // repaired.
    return stem.empty() || valid_utf8(stem) != stem ? "document" : stem;
}

std::string tool_output_name(const std::filesystem::path& input, std::string_view suffix) {
    return document_stem(input) + std::string(suffix);
}

Result<std::string> chosen_file_name(const std::optional<std::string>& filename, const std::string& fallback) {
    if (!filename || unicode_blank(*filename)) return fallback;
    // Joined to the chosen folder, any of these would name a file elsewhere,
    // the folder itself or its parent.
    if (filename->find('/') != std::string::npos)
        return fail("Invalid file name: a file name must not contain \"/\"");
    if (filename->find('\0') != std::string::npos)
        return fail("Invalid file name: a file name must not contain a NUL character");
    if (*filename == "." || *filename == "..")
        return fail("Invalid file name: \"" + *filename + "\" names a folder");
    // Returned untrimmed: " a.pdf" keeps its leading space.
    return *filename;
}

}  // namespace quorvel::desktop
