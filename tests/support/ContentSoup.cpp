#include "ContentSoup.h"

#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::test {

namespace {

using namespace std::string_view_literals;

// Tokens that read well, in their edge forms too.
const std::vector<std::string_view> GOOD = {
    "q", "Q", "cm", "Do", "BT", "ET", "Tj", "TJ", "'", "\"", "re", "f*", "T*", "d0", "gs", "BDC", "EMC",
    "1", "-2", "+3", ".5", "-.5", "5.", "0123", "-0", "72", "0.1", "3.14159265358979323846",
    "123456789012345678901234567890", "0.000000000000000000000000000001", "+.", "-", "1.2.3", "--5", "1e5",
    "/X", "/Im1", "/A#41", "/A#4", "/A#", "/A#G1", "/A#4#41", "/#20#2f", "/", "/a_name_longer_than_sixteen",
    "(s)", "(a (b) c)", "(\\))", "(\\()", "(\\0)", "(\\101\\0012)", "(\\\r\n)", "(\r\n(\r))", "()", "(EI)",
    "<41>", "<4>", "<41 42\v\0>"sv, "<>", "<< /A 1 >>", "[1 (x) /N]", "%c\n", "%EI\r", "%\r\n", "true",
    "false", "null", "BI", "EI", "EIEI", "xEI", "*", "ab*c", "#", "a#b",
    "\x80", "w\xffz", "\x01", "BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI",
};
// Tokens that end a read as unparsable, or may (an inline image with no end).
const std::vector<std::string_view> BAD = {
    ")", ">", "> >", "<4x>", "<", "/A#00", "(", "(\\", "%", "\\", "]", ">>", "}", "[", "ID",
};
// Openings and their closings, nested at random.
const std::vector<std::pair<std::string_view, std::string_view>> NESTED = {
    {"[", "]"}, {"<<", ">>"}, {"{", "}"}, {"(", ")"}, {"[<<", ">>]"},
};
const std::vector<std::string_view> SPACES = {
    " ", " ", " ", "\n", "\r", "\r\n", "\t", "\f", "\v", "\0"sv, "", "",
};

// Image data: bytes of any kind, with "EI" where a reader could take it for
// the end.
std::string image_data(std::mt19937& random) {
    static const std::vector<std::string_view> parts = {"EI", " EI ", "EI\n", "EI%", " EI Q", "EI)", "E", "I",
                                                        "\x80\xfe", "\0"sv, "(", "> EI 1 0 0 1 0 0 cm"};
    std::string data;
    const int pieces = std::uniform_int_distribution<int>(0, 6)(random);
    for (int i = 0; i < pieces; ++i) {
        if (random() % 2) data += parts[random() % parts.size()];
        else data += static_cast<char>(random() % 256);
    }
    return data;
}

}  // namespace

std::string content_soup(std::mt19937& random, std::size_t size, unsigned bad_odds) {
    std::string content;
    std::vector<std::string_view> open;  // closings still owed, innermost last
    while (content.size() < size || !open.empty()) {
        const unsigned pick = random() % 100;
        if (content.size() >= size || (pick < 8 && !open.empty())) {
            content += open.back();
            open.pop_back();
        } else if (bad_odds > 0 && random() % bad_odds == 0) {
            content += BAD[random() % BAD.size()];
        } else if (pick < 3) {
            content += "BI /W 1 /H 1 /BPC 8 /CS /G ID " + image_data(random) + " EI";
        } else if (pick < 4) {
            // A run of one token, as hostile content has them: nested
            // arrays and strings, long names, many numbers.
            static const std::vector<std::pair<std::string_view, std::string_view>> runs = {
                {"[", "]"}, {"<<", ">>"}, {"(", ")"}, {"/n", ""}, {"0 ", ""}, {"%c\n", ""}, {" ", ""}, {"q ", "Q "}};
            const auto [unit, closing] = runs[random() % runs.size()];
            const std::size_t count = random() % 3000;
            for (std::size_t i = 0; i < count; ++i) content += unit;
            for (std::size_t i = 0; i < count; ++i) content += closing;
        } else if (pick < 10) {
            const auto& [opening, closing] = NESTED[random() % NESTED.size()];
            content += opening;
            open.push_back(closing);
        } else {
            content += GOOD[random() % GOOD.size()];
        }
        content += SPACES[random() % SPACES.size()];
    }
    return content;
}

}  // namespace quorvel::test
