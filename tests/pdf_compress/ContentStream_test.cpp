#include "ContentStream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ContentReadRecord.h"
#include "ContentSoup.h"
#include "TokenizerContentReader.h"

using namespace quorvel;
using namespace quorvel::test;
using namespace std::string_view_literals;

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

namespace {

// The engine's reader against the one built on the object model's tokenizer:
// the same operators, operands, end, bytes read and input held.
void expect_same_reading(std::string_view content, const ContentReadSettings& settings, const std::string& what) {
    const ContentReadRecord expected = read_content_with<TokenizerContentReader>(content, settings);
    const ContentReadRecord read = read_content_with<ContentReader>(content, settings);
    EXPECT_EQ(read.operators, expected.operators) << what;
    EXPECT_EQ(read.end, expected.end) << what;
    EXPECT_EQ(read.between_operations, expected.between_operations) << what;
    EXPECT_EQ(read.bytes_read, expected.bytes_read) << what;
    EXPECT_EQ(read.peak, expected.peak) << what;
}

std::string shown(std::string_view bytes) {
    std::string text;
    for (unsigned char c : bytes) text += c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)) : "\\x" + std::to_string(c);
    return text;
}

}  // namespace

TEST(ContentReader, ReadsEveryKindOfTokenAsTheTokenizerDoes) {
    // Each piece is read alone, then after padding that puts each of its
    // bytes in turn on the boundary of the first window, written a window
    // or 7 bytes at a time.
    // Numbers of more digits than a double holds; named, so that the view of
    // it below outlives this statement.
    const std::string long_numbers =
        "0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "00000000000000000000000000001 1" + std::string(400, '0') + " m";
    const std::string_view pieces[] = {
        // numbers: signs, points, too many digits for a double's fast path,
        // and runs that only look like numbers
        "1 +2 -3 .5 -.5 5. -0 0123 1 0 0 1 10.5 20.25 cm",
        "123456789012345678901234567890 0.1234567890123456789 -99999999999999999 6 7 8 9 re",
        long_numbers,
        "9007199254740993 0.30000000000000004 1.2345678901234567 123456789012345.67 0.1000000000000000055511 re",
        "+ - . +. 1.2.3 --5 1e5 5-3 Tf",
        // names and their escapes, good and bad
        "/A#41 /A#4 /A# /A#G1 /A#4#41 /#20#2F / /Long_name_of_more_than_sixteen_bytes Do",
        "/A#4 Do",
        "/A# Do",
        "/A#00 Do",
        // strings: nesting, escapes, octal codes, line ends, unterminated
        "(a (nested) string \\) with ) Tj (\\0) (\\101\\0012) (\\\r\n) (\r\n(\r)) () ' \" Tj",
        "(\\7)) Tj",
        "(unterminated",
        "(ends in an escape \\",
        // hex strings, white space inside, odd digits, bad digits
        "<41 42> <4> <41\v\0 42\f> <> Tj"sv,
        "<4x> Tj",
        "<41",
        "<",
        // dictionaries, arrays, procedures, and stray closings
        "<< /A 1 /B [1 (x) <41>] /C << >> >> BDC [1 2] TJ { 1 } EMC",
        "> q",
        ">",
        ">> q",
        "] q",
        "} q",
        "[ 1 2",
        "<< /A",
        // comments, and \v, which the tokenizer skips and the reader does not
        "% a comment with q and Q\r/N#20ame Do %another\nQ",
        "q\vQ\v\v% after a vertical tab\nQ \v",
        "q \v% a comment to the end",
        "q % the last comment, with no end of line",
        // words: keywords as operands, operators of every spelling
        "true false null Do T* \" ' d0 BX EX \x80\xff \x01 a#b Q",
        "[ID] q",
        // inline images: data holding "EI" that is no end, data that runs to
        // the end, an image whose end comes fewer than ten tokens before the
        // end of the content
        "BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI q Q",
        "BI /W 4 /H 1 /BPC 8 /CS /G ID EIEI EI Q > EI 1 0 0 1 0 0 cm q Q q Q q Q",
        "BI /W 4 /H 1 ID xEIx\x80" "EI (EI) EI%c\n) EI\0Q q Q q Q q Q q Q q Q q Q"sv,
        "BI /W 4 /H 1 ID (EI q Q q Q q Q q Q q Q) EI Q q Q q Q q Q q Q q Q",
        "BI /W 1 /H 1 ID \xff EI Q",
        "BI ID x EI q Q q Q q Q q Q q Q1 EI Q q Q q Q q Q q Q q Q",
        "BI /W 1 /H 1 ID no end",
        "BI /W 1 /H 1 ID",
        "BI ID EI",
    };
    for (const std::string_view piece : pieces) {
        expect_same_reading(piece, {}, shown(piece));
        for (std::size_t shift = 0; shift <= piece.size() + 1; ++shift) {
            std::string content(CONTENT_WINDOW - shift, ' ');
            content += piece;
            for (std::size_t chunk : {CONTENT_WINDOW, std::size_t{7}})
                expect_same_reading(content, {.chunk = chunk},
                                    shown(piece) + " shifted by " + std::to_string(shift) + " in chunks of " +
                                        std::to_string(chunk));
        }
    }
    // What the tokenizer makes of some, spelled out.
    EXPECT_EQ(read_content_with<ContentReader>("/A#4 Do").operators, "Do(1:/A\\004,)");
    EXPECT_EQ(read_content_with<ContentReader>("-.5 5. -0 0123 re").operators, "re(4:-0.5,5,-0,123,)");
    EXPECT_EQ(read_content_with<ContentReader>("BI /W 4 ID EIEI EI Q > EI 1 0 0 1 0 0 cm q Q q Q q Q").operators,
              "BI(0:)ID(2:/W,4,)EI(1:_,)cm(6:1,0,0,1,0,0,)q(0:)Q(0:)q(0:)Q(0:)q(0:)Q(0:)");
    EXPECT_EQ(read_content_with<ContentReader>("BI /W 1 ID no end").end, ContentReadEnd::Unparsable);
    EXPECT_EQ(read_content_with<ContentReader>("[ 1 2").end, ContentReadEnd::Unparsable);
}

TEST(ContentReader, ReadsRandomContentAsTheTokenizerDoes) {
    // Contents of every kind of token, malformed ones among them, from a few
    // bytes to a few windows long, written in pieces of any size, some cut
    // short by their byte limit, their handler or a cancel.
    std::mt19937 random(20240611);
    for (int i = 0; i < 2000; ++i) {
        const std::size_t size = random() % 8 == 0 ? random() % 200000 : random() % 3000;
        std::string content(random() % 2 ? CONTENT_WINDOW - random() % 400 : 0, ' ');
        content += content_soup(random, size, random() % 2 ? 0 : 50 + random() % 2000);
        ContentReadSettings settings;
        settings.chunk = random() % 2 ? CONTENT_WINDOW : 1 + random() % 5000;
        if (random() % 4 == 0) settings.byte_limit = random() % (content.size() + 1);
        if (random() % 4 == 0) settings.stop_after = random() % 400;
        if (random() % 4 == 0) settings.cancel_after = random() % 400;
        expect_same_reading(content, settings, "content " + std::to_string(i));
        if (HasFailure()) break;
    }
}
