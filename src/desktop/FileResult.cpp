/*
 * Turns the outcome of one file into the record the page reads. A success takes its label and
 * percentage from strategy_label and saved_percent; a failure goes through failed_file_result,
 * which has classify_error split and narrow the text, a caught exception having first become text
 * in exception_error_text. Both kinds leave through serialize_file_result with the same keys.
 */
#include "FileResult.h"

#include <cerrno>
#include <cmath>
#include <initializer_list>
#include <new>

#include "UnicodeText.h"

namespace quorvel::desktop {

namespace {

// A system error reads "... (os error N)"; the whole group is matched so that
// error 1 is never found inside error 13 or 130.
std::string os_error_group(int error_number) { return "(os error " + std::to_string(error_number) + ")"; }

struct ErrorClass {
    std::initializer_list<int> error_numbers;
    std::initializer_list<std::string_view> wordings;
    std::string_view code;
};

// The first matching row wins, by number or wording alike: "file in use (os error 28)" is
// file_in_use, although 28 is ENOSPC on Linux. Wordings must be lower case, as they are sought in
// lower-cased text.
const ErrorClass ERROR_CLASSES[] = {
    {{EACCES, EPERM, EROFS}, {"permission denied", "access is denied"}, "permission_denied"},
    {{EBUSY, ETXTBSY}, {"being used", "in use"}, "file_in_use"},
    {{ENOSPC, EDQUOT}, {"no space", "disk full"}, "disk_full"},
    {{ENOMEM}, {"memory", "allocation"}, "out_of_memory"},
};

template <class T>
Json optional_json(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace

// The order decides: a file with both black-white and grayscale conversions is "black-white", and
// one without images is "no-images" even when the original was kept.
std::string strategy_label(const CompressionStats& stats) {
    if (stats.black_white_converted > 0) return "black-white";
    if (stats.grayscale_converted > 0) return "grayscale";
    if (stats.images_recompressed > 0) return "color";
    if (stats.images_seen == 0) return "no-images";
    if (stats.used_original) return "already-optimized";
    return "structure-only";
}

// Negative when the output grew: 1000 bytes to 1100 gives -10, while 3000 to 2000 gives 33.33.
double saved_percent(std::uint64_t input_bytes, std::uint64_t output_bytes) {
    if (input_bytes == 0) return 0;
    double percent = (1.0 - static_cast<double>(output_bytes) / static_cast<double>(input_bytes)) * 100.0;
    return std::round(percent * 100.0) / 100.0;
}

ClassifiedError classify_error(std::string_view text) {
    auto bar = text.find('|');
    ClassifiedError classified = bar == std::string_view::npos
                                     ? ClassifiedError{"processing_error", std::string(text)}
                                     : ClassifiedError{std::string(text.substr(0, bar)), std::string(text.substr(bar + 1))};
    // A specific code, as in "invalid_pdf|Input is not a PDF file", is final. An explicit
    // processing_error is narrowed just like a text without a bar.
    if (classified.code != "processing_error") return classified;
    // Only this copy is lower-cased; the message keeps its own spelling for the page.
    const std::string lowered = unicode_lower(classified.message);
    for (const auto& error_class : ERROR_CLASSES) {
        bool matches = false;
        for (int number : error_class.error_numbers)
            matches = matches || lowered.find(os_error_group(number)) != std::string::npos;
        for (auto wording : error_class.wordings) matches = matches || lowered.find(wording) != std::string::npos;
        if (matches) {
            classified.code = error_class.code;
            break;
        }
    }
    return classified;
}

// Needs a non-null pointer, as rethrowing a null one is undefined.
std::string exception_error_text(std::exception_ptr exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const std::bad_alloc&) {
        // Caught before std::exception, its base class, which would otherwise take it. The code in
        // front spares this text the search by wording.
        return "out_of_memory|Not enough memory to compress this file";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unexpected failure while compressing this file";
    }
}

// Fields not set here keep their defaults, so success stays false and the output fields are
// answered as null.
FileResult failed_file_result(std::string_view error, std::string input_path, std::uint64_t input_bytes,
                              std::chrono::steady_clock::time_point started) {
    auto classified = classify_error(error);
    FileResult result;
    result.inputPath = std::move(input_path);
    result.inputBytes = input_bytes;
    result.error = std::move(classified.message);
    result.errorCode = std::move(classified.code);
    result.durationMs = milliseconds_since(started);
    return result;
}

Json serialize_saved_percent(const std::optional<double>& percent) {
    // JSON has no form for NaN or infinity.
    if (!percent || !std::isfinite(*percent)) return nullptr;
    return *percent;
}

Json serialize_target_dpi(const std::optional<std::uint32_t>& dpi) { return optional_json(dpi); }

// The keys appear in the order of these assignments, so moving a line changes the reply.
Json serialize_file_result(const FileResult& result) {
    Json json = Json::object();
    json["inputPath"] = result.inputPath;
    json["outputPath"] = optional_json(result.outputPath);
    json["inputBytes"] = result.inputBytes;
    json["outputBytes"] = optional_json(result.outputBytes);
    json["savedPercent"] = serialize_saved_percent(result.savedPercent);
    json["success"] = result.success;
    json["error"] = optional_json(result.error);
    json["imagesProcessed"] = result.imagesProcessed;
    json["targetDpi"] = serialize_target_dpi(result.targetDpi);
    json["strategy"] = optional_json(result.strategy);
    json["errorCode"] = optional_json(result.errorCode);
    json["durationMs"] = result.durationMs;
    json["imagesSeen"] = result.imagesSeen;
    json["imagesDownsampled"] = result.imagesDownsampled;
    json["usedOriginal"] = result.usedOriginal;
    return json;
}

// The steady clock ignores changes to the system time. Fractions are cut off: 1.9 ms counts as 1.
std::uint64_t milliseconds_since(std::chrono::steady_clock::time_point started) {
    auto elapsed = std::chrono::steady_clock::now() - started;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace quorvel::desktop
