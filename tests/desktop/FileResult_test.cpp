/*
 * Checks the pieces from which a file's result is built: turning an error text into a code and a
 * message, naming the strategy, computing the percentage saved, and writing it all as JSON. Errors
 * travel as one string, either "code|message" or plain text, and exceptions are first turned into
 * such a text. The JSON has a fixed set of keys in a fixed order, with null for what a failed file
 * cannot supply.
 */
#include "FileResult.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "FileSystem.h"

using namespace quorvel::desktop;
using quorvel::os_error_text;

TEST(FileResult, ErrorClassification) {
    // The text is split at the first bar, so "a|b|c" gives code "a" and message "b|c". Without a
    // bar the code comes from known system numbers or phrases. A prefix of "processing_error" is
    // still refined that way, while "wrong_password" stays even if the message says "Permission
    // denied". The number must match as a whole: 130 is not 13, and 11 is not 1.
    struct Case {
        std::string text;
        std::string code;
        // Left empty where the message is expected to be the entire text; the loop then compares
        // with the text itself.
        std::string message;
    } cases[] = {
        {"processing_error|" + os_error_text(EACCES), "permission_denied", os_error_text(EACCES)},
        {"Cannot create output folder: " + os_error_text(EROFS), "permission_denied", ""},
        {"Could not finalize output: " + os_error_text(EPERM), "permission_denied", ""},
        {"无法写入 PDF：" + os_error_text(EBUSY), "file_in_use", ""},
        {"x " + os_error_text(ETXTBSY), "file_in_use", ""},
        {"无法写入 PDF：" + os_error_text(ENOSPC), "disk_full", ""},
        {"Quota (os error " + std::to_string(EDQUOT) + ")", "disk_full", ""},
        {"x (os error " + std::to_string(ENOMEM) + ")", "out_of_memory", ""},
        {"The file is being used by another process", "file_in_use", ""},
        {"ACCESS IS DENIED", "permission_denied", ""},
        {"memory allocation failed", "out_of_memory", ""},
        // A number that merely begins like a known one is another error.
        {"x (os error 130)", "processing_error", ""},
        {"x (os error 11)", "processing_error", ""},
        {"cancelled|Compression cancelled", "cancelled", "Compression cancelled"},
        {"Compression cancelled", "processing_error", "Compression cancelled"},
        {"|rest", "", "rest"},
        {"a|b|c", "a", "b|c"},
        {"", "processing_error", ""},
        {"wrong_password|Permission denied", "wrong_password", "Permission denied"},
    };
    for (const auto& c : cases) {
        auto classified = classify_error(c.text);
        EXPECT_EQ(classified.code, c.code) << c.text;
        EXPECT_EQ(classified.message, c.message.empty() ? c.text : c.message) << c.text;
    }
}

TEST(FileResult, StrategyLabels) {
    struct Case {
        // Only the counters that matter are named; the others keep their defaults.
        quorvel::CompressionStats stats;
        // The first rule that fits wins: one black-and-white image outranks a grayscale one, and
        // either outranks plain recompression. With the original kept, the number of images seen
        // decides between "no-images" and "already-optimized".
        std::string label;
    } cases[] = {
        {{.images_seen = 2, .images_recompressed = 2, .grayscale_converted = 1, .black_white_converted = 1},
         "black-white"},
        {{.images_seen = 2, .images_recompressed = 0, .grayscale_converted = 1}, "grayscale"},
        {{.images_seen = 2, .images_recompressed = 1}, "color"},
        {{.images_seen = 0, .used_original = true}, "no-images"},
        {{.images_seen = 3, .used_original = true}, "already-optimized"},
        {{.images_seen = 3}, "structure-only"},
    };
    for (const auto& c : cases) EXPECT_EQ(strategy_label(c.stats), c.label);
}

TEST(FileResult, SavedPercent) {
    // An empty input has no meaningful ratio, so the result is 0 instead of a division by zero.
    EXPECT_EQ(saved_percent(0, 500), 0.0);
    EXPECT_EQ(saved_percent(1000, 750), 25.0);
    // An output larger than its input gives a negative value: (1000 - 1001) / 1000 is -0.1
    // percent.
    EXPECT_EQ(saved_percent(1000, 1001), -0.1);
    EXPECT_EQ(saved_percent(1000, 1000), 0.0);
    // Rounded to two decimals: one third saved is 33.333... and becomes 33.33.
    EXPECT_EQ(saved_percent(3, 2), 33.33);
    EXPECT_EQ(saved_percent(8, 1), 87.5);
}

TEST(FileResult, FailedResultKeepsAllKeysInOrder) {
    // The start time is the present moment; the resulting duration varies, so only its key is
    // checked.
    auto result = failed_file_result("invalid_pdf|Input is not a PDF file", "/in/a.txt", 12, std::chrono::steady_clock::now());
    Json json = serialize_file_result(result);
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    // Compares the sequence and not just the set, so both a missing key and a moved one fail.
    EXPECT_EQ(keys, (std::vector<std::string>{"inputPath", "outputPath", "inputBytes", "outputBytes", "savedPercent",
                                              "success", "error", "imagesProcessed", "targetDpi", "strategy",
                                              "errorCode", "durationMs", "imagesSeen", "imagesDownsampled",
                                              "usedOriginal"}));
    // Values that do not apply are present as null, so a reader finds the same keys for success
    // and failure.
    for (const char* key : {"outputPath", "outputBytes", "savedPercent", "targetDpi", "strategy"})
        EXPECT_TRUE(json[key].is_null()) << key;
    EXPECT_EQ(json["error"], "Input is not a PDF file");
    EXPECT_EQ(json["errorCode"], "invalid_pdf");
    EXPECT_EQ(json["inputBytes"], 12);
    EXPECT_EQ(json["success"], false);
    EXPECT_EQ(json["usedOriginal"], false);
}

TEST(FileResult, SavedPercentThatIsNotFiniteIsNull) {
    // JSON has no notation for infinity, so such a value is written like a missing one.
    EXPECT_TRUE(serialize_saved_percent(std::numeric_limits<double>::infinity()).is_null());
    EXPECT_TRUE(serialize_saved_percent(std::nullopt).is_null());
    EXPECT_EQ(serialize_saved_percent(-0.1), Json(-0.1));
}

TEST(FileResult, ExceptionTexts) {
    // The wording of bad_alloc is up to the library, so the test asks only that its text leads to
    // the right code.
    EXPECT_EQ(classify_error(exception_error_text(std::make_exception_ptr(std::bad_alloc()))).code, "out_of_memory");
    EXPECT_EQ(exception_error_text(std::make_exception_ptr(std::runtime_error("qpdf: damaged"))), "qpdf: damaged");
}
