/*
 * Checks small independent parts of the desktop shell: version parsing, the application context,
 * file dialog patterns, dropped file lists and language tags. Each test calls one function with
 * fixed input and compares the result, with no state shared between tests.
 */
#include <gtest/gtest.h>

#include "AppContext.h"
#include "DroppedFiles.h"
#include "FileDialogs.h"
#include "PreferredLanguages.h"
#include "SemanticVersion.h"

using namespace quorvel::desktop;

namespace {

TEST(SemanticVersion, ReadsTheProgramsVersionAndRejectsMalformedOnes) {
    auto version = parse_semantic_version("1.0.0-rc.10");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->major, 1u);
    EXPECT_EQ(version->minor, 0u);
    EXPECT_EQ(version->patch, 0u);
    EXPECT_EQ(version->pre_release, "rc.10");
    auto with_build = parse_semantic_version("12.3.45+build.7");
    ASSERT_TRUE(with_build);
    EXPECT_EQ(with_build->patch, 45u);
    EXPECT_EQ(with_build->build, "build.7");
    // Empty identifiers and leading zeros are refused, in the numbers ("01.0.0") as well as in
    // numeric pre-release parts ("rc.01"), while "rc.10" above is fine.
    for (const char* bad : {"", "1", "1.0", "1.0.0-", "01.0.0", "1.0.0-rc..1", "1.0.0-rc.01", "1.0.x", "1.0.0+", "v1.0.0"})
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
}

TEST(AppContext, HoldsTheOneMainWindowAndA32PixelIcon) {
    auto context = create_app_context({});
    ASSERT_TRUE(context);
    ASSERT_EQ(context->config.windows.size(), 1u);
    EXPECT_EQ(context->config.windows[0].label, "main");
    EXPECT_EQ(context->config.identifier, "com.quorvel.desktop");
    const auto& icon = context->default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // 32 by 32 pixels at four bytes each, with alpha as the fourth byte. Index 3 is therefore the
    // alpha of the first pixel.
    ASSERT_EQ(icon.pixels.size(), 4096u);
    EXPECT_EQ(icon.pixels[3], 0) << "corners stay transparent";
    // Row 16, column 4 is pixel 516, whose alpha is byte 2067.
    EXPECT_EQ(icon.pixels[(16 * 32 + 4) * 4 + 3], 255) << "the mark is opaque";
}

TEST(FileDialogs, FilterPatternsIgnoreLetterCase) {
    EXPECT_EQ(case_insensitive_pattern("pdf"), "*.[pP][dD][fF]");
    EXPECT_EQ(case_insensitive_pattern("JPG"), "*.[jJ][pP][gG]");
    // Digits and the inner dot have no letter case and stay as they are. In the next check the
    // star is put in brackets so that it matches a literal star and not any text.
    EXPECT_EQ(case_insensitive_pattern("tar.gz2"), "*.[tT][aA][rR].[gG][zZ]2");
    EXPECT_EQ(case_insensitive_pattern("a*b"), "*.[aA][*][bB]");
}

TEST(DroppedFiles, KeepsLocalFilesOfTheUriListInOrder) {
    // The comment line and the https address are skipped, and percent escapes are decoded: the
    // bytes E5 A4 B8 are the UTF-8 form of 夸.
    auto paths = paths_from_uri_list(
        "# dragged from a file manager\r\nfile:///home/ana/My%20Report.pdf\r\nhttps://example.org/x.pdf\r\n"
        "file:///tmp/%E5%A4%B8.PDF\r\n");
    EXPECT_EQ(paths, (std::vector<std::string>{"/home/ana/My Report.pdf", "/tmp/夸.PDF"}));
    EXPECT_TRUE(paths_from_uri_list("").empty());
}

TEST(PreferredLanguages, TurnsLocaleNamesIntoLanguageTags) {
    // The encoding suffix is cut off and the underscore becomes a hyphen, so the first two names
    // both give "zh-TW", which is kept once at its first place. "C" names no language and is
    // dropped.
    EXPECT_EQ(preferred_language_tags({"zh_TW.UTF-8", "zh_TW", "zh.UTF-8", "zh", "C"}),
              (std::vector<std::string>{"zh-TW", "zh"}));
    EXPECT_EQ(preferred_language_tags({"de_DE@euro", "de_DE", "de"}), (std::vector<std::string>{"de-DE", "de"}));
    EXPECT_TRUE(preferred_language_tags({"C", "POSIX"}).empty());
}

}  // namespace
