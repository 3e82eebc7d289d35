#pragma once
// The outcome of one file of a batch, its JSON form, and how an error text
// becomes the code and message the page reads.
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "Compression.h"
#include "Shell.h"

namespace quorvel::desktop {

struct FileResult {
    std::string inputPath;
    std::optional<std::string> outputPath;
    std::uint64_t inputBytes = 0;
    std::optional<std::uint64_t> outputBytes;
    std::optional<double> savedPercent;
    bool success = false;
    std::optional<std::string> error;
    std::uint64_t imagesProcessed = 0;
    std::optional<std::uint32_t> targetDpi;
    std::optional<std::string> strategy;
    std::optional<std::string> errorCode;
    std::uint64_t durationMs = 0;
    std::uint64_t imagesSeen = 0;
    std::uint64_t imagesDownsampled = 0;
    bool usedOriginal = false;
};

// "black-white", "grayscale", "color", "no-images", "already-optimized" or
// "structure-only": the first that the engine's report supports.
std::string strategy_label(const CompressionStats& stats);

// Percent saved, to two decimals, halves away from zero; 0 for an empty input.
double saved_percent(std::uint64_t input_bytes, std::uint64_t output_bytes);

struct ClassifiedError {
    std::string code;
    std::string message;
};

// "code|message" split at the first "|"; a text without one is a
// processing_error, which the system's error number or the wording inside it
// may narrow to permission_denied, file_in_use, disk_full or out_of_memory.
ClassifiedError classify_error(std::string_view text);

// The error text of an exception that reached a file's work: out_of_memory
// for a failed allocation, otherwise the exception's own description.
std::string exception_error_text(std::exception_ptr exception);

FileResult failed_file_result(std::string_view error, std::string input_path, std::uint64_t input_bytes,
                              std::chrono::steady_clock::time_point started);

// The 15 keys in their order, null for every missing value.
Json serialize_file_result(const FileResult& result);
Json serialize_saved_percent(const std::optional<double>& percent);
Json serialize_target_dpi(const std::optional<std::uint32_t>& dpi);

std::uint64_t milliseconds_since(std::chrono::steady_clock::time_point started);

}  // namespace quorvel::desktop
