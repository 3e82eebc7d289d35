/*
 * Checks the dialog options sent by the page and turns filter extensions into glob patterns.
 * Absent and null options keep their defaults, while a value of the wrong type fails the whole
 * read with a text that names the problem. The toolkit is not needed here: the options come out as
 * plain structs.
 */
#include "FileDialogs.h"

#include <cctype>

namespace quorvel::desktop {

namespace {

// Nothing is converted: 0 or the text "true" is an error, not a flag.
Result<bool> read_flag(const Json& args, const char* key) {
    if (!args.contains(key) || args[key].is_null()) return false;
    if (!args[key].is_boolean()) return fail(std::string("dialog option ") + key + " must be true or false");
    return args[key].get<bool>();
}

}  // namespace

Result<OpenDialogOptions> read_open_dialog_options(const Json& args) {
    if (!args.is_object()) return fail("dialog options must be an object");
    OpenDialogOptions options;
    // Both flags are read before either is checked; when both are wrong, the error for "multiple"
    // is the one returned.
    auto multiple = read_flag(args, "multiple");
    auto directory = read_flag(args, "directory");
    if (!multiple) return fail(multiple.error());
    if (!directory) return fail(directory.error());
    options.multiple = *multiple;
    options.directory = *directory;
    if (args.contains("title") && !args["title"].is_null()) {
        if (!args["title"].is_string()) return fail("dialog option title must be a text");
        options.title = args["title"].get<std::string>();
    }
    if (args.contains("filters") && !args["filters"].is_null()) {
        if (!args["filters"].is_array()) return fail("dialog option filters must be a list");
        for (const auto& filter : args["filters"]) {
            if (!filter.is_object() || !filter.contains("name") || !filter["name"].is_string() ||
                !filter.contains("extensions") || !filter["extensions"].is_array())
                return fail("each dialog filter needs a name and a list of extensions");
            // An empty extension list is accepted and gives a filter without patterns.
            DialogFilter read{filter["name"].get<std::string>(), {}};
            for (const auto& extension : filter["extensions"]) {
                if (!extension.is_string()) return fail("dialog filter extensions must be texts");
                read.extensions.push_back(extension.get<std::string>());
            }
            options.filters.push_back(std::move(read));
        }
    }
    return options;
}

std::string case_insensitive_pattern(std::string_view extension) {
    std::string pattern = "*.";
    // std::isalpha is undefined for negative values, so bytes above 127 must be read as unsigned.
    for (unsigned char c : extension) {
        if (std::isalpha(c)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(c));
            pattern += static_cast<char>(std::toupper(c));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            pattern += '[';
            pattern += static_cast<char>(c);
            pattern += ']';
        } else {
            pattern += static_cast<char>(c);
        }
    }
    return pattern;
}

}  // namespace quorvel::desktop
