#include "ContentStream.h"

#include <gtest/gtest.h>

#include <string>

using namespace quorvel;

namespace {

// The operators as text, with the operands kept: "Do(1:/X)".
struct Read {
    std::string ops;
    ContentReadEnd end;
    std::size_t peak;
};

Read read(std::string_view content, std::size_t chunk = CONTENT_WINDOW,
          std::uint64_t byte_limit = std::numeric_limits<std::uint64_t>::max()) {
    std::string ops;
    ContentReader reader(
        [&](const ContentOperator& op) {
            ops += op.op + "(" + std::to_string(op.operand_count) + ":";
            for (auto& operand : op.operands) {
                if (auto* number = std::get_if<double>(&operand)) ops += std::to_string(*number) + ",";
                else if (auto* name = std::get_if<std::string>(&operand)) ops += *name + ",";
                else ops += "_,";
            }
            ops += ")";
            return true;
        },
        byte_limit);
    for (std::size_t at = 0; at < content.size() && !reader.ended(); at += chunk)
        write_content(content.substr(at, chunk), reader);
    ContentReadEnd end = reader.close();
    return {ops, end, reader.peak_buffered()};
}

}  // namespace

TEST(ContentReader, WindowBoundariesChangeNothing) {
    // Each piece is read once alone, then after padding that puts every one of
    // its bytes on the boundary of the first window in turn.
    const std::string pieces[] = {
        "q 72 0 0 72 0 0 cm /X Do Q",
        "(a (nested) string \\) with ) Tj 1.5 -2 .5 m",
        "<41 42> <</A [1 (x)] /B << >> >> [1 2] TJ {1} BDC",
        "% a comment with q and Q\r/N#20ame Do",
        "BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI q Q",
        "BI /W 4 /H 1 /BPC 8 /CS /G ID EIEI EI Q > EI 1 0 0 1 0 0 cm",
        "1 2 3 4 5 6 7 cm true null Do",
        "q ) Q",
        "[ 1 2",
        "q % the last comment, with no end of line",
    };
    for (const std::string& piece : pieces) {
        const Read alone = read(piece);
        for (std::size_t shift = 0; shift <= piece.size() + 1; ++shift) {
            std::string content(CONTENT_WINDOW - shift, ' ');
            content += piece;
            for (std::size_t chunk : {CONTENT_WINDOW, std::size_t{7}}) {
                const Read padded = read(content, chunk);
                EXPECT_EQ(padded.ops, alone.ops) << piece << " shifted by " << shift << " in chunks of " << chunk;
                EXPECT_EQ(padded.end, alone.end) << piece << " shifted by " << shift;
            }
        }
    }
    EXPECT_EQ(read("q ) Q").end, ContentReadEnd::Unparsable);
    EXPECT_EQ(read("q % the end").end, ContentReadEnd::Unparsable);  // as the object model reads it
    EXPECT_EQ(read(pieces[0]).ops, "q(0:)cm(6:72.000000,0.000000,0.000000,72.000000,0.000000,0.000000,)Do(1:/X,)Q(0:)");
}

TEST(ContentReader, HoldsAWindowAndOneTokenNotTheContent) {
    std::string spaces_and_comments;
    while (spaces_and_comments.size() < (16u << 20))
        spaces_and_comments += std::string(4000, ' ') + "%" + std::string(100000, 'c') + "\n";
    const Read long_run = read(spaces_and_comments + "q Q");
    EXPECT_EQ(long_run.ops, "q(0:)Q(0:)");
    EXPECT_LE(long_run.peak, 2 * CONTENT_WINDOW);

    // A string longer than a window is read whole; one longer than a token may be ends the read.
    const Read long_string = read("(" + std::string(3 * CONTENT_WINDOW, 's') + ") Tj");
    EXPECT_EQ(long_string.ops, "Tj(1:_,)");
    const Read endless = read("(" + std::string(MAX_CONTENT_TOKEN + 2 * CONTENT_WINDOW, 's') + ") Tj");
    EXPECT_EQ(endless.end, ContentReadEnd::Stopped);
    EXPECT_LE(endless.peak, MAX_CONTENT_TOKEN + CONTENT_WINDOW);

    EXPECT_EQ(read("q Q q Q", CONTENT_WINDOW, 7).end, ContentReadEnd::Complete);
    EXPECT_EQ(read("q Q q Q", CONTENT_WINDOW, 6).end, ContentReadEnd::Stopped);
}
