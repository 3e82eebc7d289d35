#include "Sanitize.h"

#include <array>

#include "DirectDictionaries.h"
#include "Document.h"
#include "FileSystem.h"
#include "Save.h"

namespace quorvel {

namespace {

// PTEX.InfoDict: the information dictionary of an embedded figure's own
// file (its author, producer, dates), which TeX engines copy along.
constexpr std::array<const char*, 8> PRIVATE_KEYS = {"/Metadata", "/PieceInfo", "/PTEX.InfoDict", "/JavaScript",
                                                     "/JS",       "/OpenAction", "/AA",           "/EmbeddedFiles"};

}  // namespace

Result<void> sanitize_document(const std::filesystem::path& input, const std::filesystem::path& output,
                               const std::optional<std::string>& password, ExistingOutput existing) {
    auto document = open_document(input, password);
    if (!document) return fail(document.error());
    QPDF& pdf = *document->pdf;
    try {
        pdf.getTrailer().removeKey("/Info");
        // Also from dictionaries written inside an object (an inline Names
        // dictionary, an inline action): the entries are just as live there.
        for (QPDFObjectHandle object : pdf.getAllObjects())
            for_each_direct_dictionary(object, [](QPDFObjectHandle dict) {
                for (const char* key : PRIVATE_KEYS) dict.removeKey(key);
            });
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    // The save's prune drops what only the removed entries referred to.
    return save_document_atomically(std::move(*document), output, existing, output_permissions({input}));
}

}  // namespace quorvel
