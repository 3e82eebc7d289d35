/*
 * Tallies what a PDF carries by loading it once, opening it with the password if needed, and
 * walking all its objects, whether or not a page uses them. Counts gather in one result, which is
 * returned only when every step succeeds.
 */
#include "Analysis.h"

#include "DirectDictionaries.h"
#include "Document.h"
#include "FileSystem.h"
#include "Object.h"

namespace quorvel {

namespace {

void count_object(QPDFObjectHandle object, AnalysisResult& result) {
    // A stream keeps its entries in its dictionary, so streams and plain dictionaries are tested
    // through one handle.
    QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
    if (name_value(dict, "/Subtype") == "Image") ++result.images;
    // Counts holders of the entry, not annotations: a page whose /Annots lists five adds 1.
    if (dict.hasKey("/Annots")) ++result.annotations;
    // Attachments and scripts count also in dictionaries written inside the
    // object, as the cleanup removes them there too; an object counts once.
    bool attachment = false;
    for_each_direct_dictionary(object, [&](QPDFObjectHandle inner) {
        if (inner.hasKey("/EmbeddedFiles") || inner.hasKey("/Filespec")) attachment = true;
        if (inner.hasKey("/JavaScript") || inner.hasKey("/JS")) result.has_javascript = true;
    });
    if (attachment) ++result.attachments;
}

std::uint64_t metadata_field_count(QPDF& pdf) {
    QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
    // An /Info that is absent or written directly in the trailer counts as 0 fields.
    if (!info.isIndirect() || !info.isDictionary()) return 0;
    return info.getKeys().size();
}

}  // namespace

Result<AnalysisResult> analyze_document(const std::filesystem::path& input,
                                        const std::optional<std::string>& password) {
    AnalysisResult result;
    // One open of the file serves both looks: without and with the password.
    auto plain = load_document(input);
    if (!plain) return fail(plain.error());
    // Read before the move below hands the loaded document on.
    result.encrypted = plain->encrypted;
    auto document = open_loaded_document(std::move(*plain), password);
    if (!document) return fail(document.error());
    QPDF& pdf = *document->pdf;
    try {
        for (QPDFObjectHandle object : pdf.getAllObjects())
            if (object.isDictionary() || object.isStream()) count_object(object, result);
        result.metadata_fields = metadata_field_count(pdf);
        result.pages = page_count_of(pdf);
    } catch (const std::exception& e) {
        return fail("invalid_pdf|" + std::string(e.what()));
    }
    // Checked after the walk, which may still read from the input: counts from a file cut short
    // meanwhile would not describe the document.
    if (auto whole = document_read_whole(*document); !whole) return fail(whole.error());
    result.bytes = document_input_size(*document);
    return result;
}

nlohmann::ordered_json analysis_json(const AnalysisResult& analysis) {
    nlohmann::ordered_json json;
    json["pages"] = analysis.pages;
    json["bytes"] = analysis.bytes;
    json["encrypted"] = analysis.encrypted;
    json["images"] = analysis.images;
    json["annotations"] = analysis.annotations;
    json["attachments"] = analysis.attachments;
    json["hasJavascript"] = analysis.has_javascript;
    json["metadataFields"] = analysis.metadata_fields;
    return json;
}

}  // namespace quorvel
