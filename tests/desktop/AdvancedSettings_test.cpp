/*
 * Checks the optional compression settings on their way from a command's JSON payload to the
 * values the engine works with. Reading turns the `advancedSettings` argument into a typed value,
 * into nothing when it is null or absent, or into an error. Applying then lets those values
 * replace the profile's, limited to the working ranges. The two stages are tested apart because
 * reading accepts numbers that only the second stage limits.
 */
#include "AdvancedSettings.h"

#include <gtest/gtest.h>

using namespace quorvel::desktop;

namespace {

// Pastes the value into the payload as raw JSON text, so a row can hold an object, an array, a
// string or null.
quorvel::Result<std::optional<AdvancedCompressionSettings>> read(const std::string& value) {
    std::optional<Json> payload = Json::parse(R"({"advancedSettings": )" + value + "}");
    return advanced_settings_argument({"compress_pdfs", payload});
}

}  // namespace

TEST(AdvancedSettings, Reading) {
    // The settings may come as an object, in any key order and with unknown keys, or as an array
    // of exactly four values in field order. Key names are case sensitive and fractions are
    // refused.
    struct Case {
        std::string json;
        std::string error_part;  // empty: accepted as (150, 70, true, false)
    } cases[] = {
        {R"({"targetDpi": 150, "jpegQuality": 70, "autoGrayscale": true, "autoBlackWhite": false})", ""},
        {R"({"autoBlackWhite": false, "extra": {"any": 1}, "targetDpi": 150, "jpegQuality": 70, "autoGrayscale": true})", ""},
        {"[150, 70, true, false]", ""},
        {"[150, 70, true]", "struct AdvancedCompressionSettings with 4 elements"},
        {"[150, 70, true, false, 1]", "struct AdvancedCompressionSettings with 4 elements"},
        {"[150.5, 70, true]", "targetDpi"},
        {R"({"targetDpi": 150, "jpegQuality": 70, "autoGrayscale": true})", "missing field `autoBlackWhite`"},
        {"{}", "missing field `targetDpi`"},
        {R"({"TargetDpi": 150, "jpegQuality": 70, "autoGrayscale": true, "autoBlackWhite": false})", "missing field `targetDpi`"},
        {R"({"targetDpi": 150.5, "jpegQuality": 70, "autoGrayscale": true, "autoBlackWhite": false})", "targetDpi"},
        {R"({"targetDpi": -1, "jpegQuality": 70, "autoGrayscale": true, "autoBlackWhite": false})", "targetDpi"},
        {R"({"targetDpi": 150, "jpegQuality": 256, "autoGrayscale": true, "autoBlackWhite": false})", "jpegQuality"},
        {R"({"targetDpi": 150, "jpegQuality": 70, "autoGrayscale": 1, "autoBlackWhite": false})", "autoGrayscale"},
        {R"("balanced")", "invalid type: string, expected struct AdvancedCompressionSettings"},
    };
    for (const auto& c : cases) {
        auto settings = read(c.json);
        if (c.error_part.empty()) {
            ASSERT_TRUE(settings && *settings) << c.json;
            EXPECT_EQ((*settings)->targetDpi, 150u);
            EXPECT_EQ((*settings)->jpegQuality, 70);
            EXPECT_TRUE((*settings)->autoGrayscale);
            EXPECT_FALSE((*settings)->autoBlackWhite);
            continue;
        }
        ASSERT_FALSE(settings) << c.json;
        // Each error must name the argument and the command as well as the detail the row expects.
        EXPECT_NE(settings.error().find("`advancedSettings` of command `compress_pdfs`"), std::string::npos);
        EXPECT_NE(settings.error().find(c.error_part), std::string::npos) << settings.error();
    }
    // Null and a missing key both read as success without settings, which is why the result is
    // dereferenced before the comparison.
    EXPECT_EQ(*read("null"), std::nullopt);
    std::optional<Json> absent = Json::object();
    EXPECT_EQ(*advanced_settings_argument({"compress_pdfs", absent}), std::nullopt);
    // These are the largest values the two unsigned types hold; reading lets them pass and leaves
    // the limiting to the next stage.
    EXPECT_TRUE(read(R"({"targetDpi": 4294967295, "jpegQuality": 255, "autoGrayscale": true, "autoBlackWhite": true})"));
}

TEST(AdvancedSettings, ReplaceTheProfileWithinTheWorkingRanges) {
    struct Case {
        std::uint32_t dpi;
        std::uint8_t quality;
        std::uint32_t used_dpi;
        std::uint8_t used_quality;
    } cases[] = {{50, 20, 72, 35}, {600, 255, 400, 100}, {0, 0, 72, 35}, {150, 70, 150, 70}, {1000, 255, 400, 100}};
    // Resolution is held to 72 through 400 and quality to 35 through 100: 50 and 20 rise to 72 and
    // 35, 600 and 255 drop to 400 and 100, while 150 and 70 pass unchanged.
    for (const auto& c : cases) {
        auto settings = compression_settings_for("high", AdvancedCompressionSettings{c.dpi, c.quality, true, false});
        EXPECT_EQ(settings.target_dpi, c.used_dpi);
        EXPECT_EQ(settings.jpeg_quality, c.used_quality);
        EXPECT_TRUE(settings.auto_grayscale);
        EXPECT_FALSE(settings.auto_black_white);
    }
    EXPECT_EQ(compression_settings_for("high", std::nullopt).target_dpi, 220u);
    // Without advanced settings the profile word decides, matched by exact case; `High` and the
    // empty word both get the default of 160.
    EXPECT_EQ(compression_settings_for("High", std::nullopt).target_dpi, 160u);
    EXPECT_EQ(compression_settings_for("", std::nullopt).target_dpi, 160u);
}
