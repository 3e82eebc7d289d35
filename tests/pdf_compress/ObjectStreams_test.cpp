#include "ObjectStreams.h"

#include <gtest/gtest.h>
#include <qpdf/BufferInputSource.hh>

#include <functional>
#include <map>
#include <regex>

#include "AddressSpace.h"
#include "Analysis.h"
#include "Compression.h"
#include "DeepDocuments.h"
#include "Document.h"
#include "MemoryBudget.h"
#include "Merge.h"
#include "PageNumbers.h"
#include "PagePreview.h"
#include "PdfFactory.h"
#include "Save.h"
#include "ScannedImageExport.h"
#include "TestFolder.h"
#include "WorkThread.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

// One page; the catalog refers to a string kept in a compressed object stream
// that decodes to `decoded` bytes in all (the string and its small header).
std::string string_in_object_stream(std::uint64_t decoded) {
    const std::string framing = "5 0\n()";  // the stream's index of its one object, and the parentheses
    return object_stream_pdf({"<< /Type /Catalog /Pages 2 0 R /Extra 5 0 R >>",
                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"},
                             "(", 'A', decoded - framing.size(), ")");
}

// Streams 4, 6, 8... each holding one string (5, 7, 9...); each decodes to
// the size given, in all.
std::string strings_in_object_streams(const std::vector<std::uint64_t>& decoded) {
    std::vector<PackedStream> streams;
    for (std::size_t k = 0; k < decoded.size(); ++k) {
        const std::string framing = std::to_string(5 + 2 * k) + " 0\n()";
        streams.push_back({{TextRun{"(", 'A', decoded[k] - framing.size(), ")"}}, "", ""});
    }
    return object_streams_pdf(one_page_objects(), streams);
}

Result<void> check(const std::string& pdf, std::uint64_t limit, std::uint64_t total_limit) {
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    qpdf.processMemoryFile("in.pdf", pdf.data(), pdf.size());
    return check_object_streams(qpdf, std::make_shared<BufferInputSource>("in.pdf", pdf), limit, total_limit);
}

template <typename T>
std::string error_of(const Result<T>& result) {
    return result ? std::string() : result.error();
}

std::string refusal() { return "invalid_pdf|Object stream 4 decodes to more than 32 MiB"; }

}  // namespace

TEST(ObjectStreams, TheLimitIsOnTheDecodedSize) {
    TestFolder dir;
    struct Case {
        std::uint64_t decoded;
        bool loads;
    } cases[] = {{MAX_OBJECT_STREAM_BYTES, true}, {MAX_OBJECT_STREAM_BYTES + 1, false}};
    for (auto& c : cases) {
        const std::string pdf = string_in_object_stream(c.decoded);
        EXPECT_LT(pdf.size(), 100u * 1024) << c.decoded;
        write_text(dir / "in.pdf", pdf);
        EXPECT_EQ(error_of(load_document(dir / "in.pdf")), c.loads ? "" : refusal()) << c.decoded;
    }
}

// Every reader refuses the file before the object model decodes the stream:
// each runs with far less address space than decoding it would take.
TEST(ObjectStreams, EveryReaderRefusesAStreamThatDecodesTooLarge) {
    TestFolder dir;
    const fs::path input = dir / "bomb.pdf";
    write_text(input, string_in_object_stream(MAX_OBJECT_STREAM_BYTES + (8u << 20)));
    const fs::path out = dir / "out.pdf";
    struct Case {
        const char* reader;
        std::function<std::string()> run;  // the error text, or "" on success
    } cases[] = {
        {"compress",
         [&] {
             return error_of(
                 compress_document(input, out, profile_settings("balanced"), nullptr, std::nullopt, false));
         }},
        {"page count", [&] { return error_of(page_count(input, std::nullopt)); }},
        {"previews", [&] { return error_of(page_previews(input, std::nullopt, 80)); }},
        {"analysis", [&] { return error_of(analyze_document(input, std::nullopt)); }},
        {"numbering", [&] { return error_of(number_pages(input, out, std::nullopt)); }},
        {"merge", [&] { return error_of(merge_documents({input, input}, out, {})); }},
        {"scan export", [&] { return error_of(export_scanned_images(input, dir / "pages", std::nullopt)); }},
    };
    for (auto& c : cases) {
        fs::remove(out);
        EXPECT_TRUE(within_address_space(24u << 20, [&] { return c.run() == refusal(); })) << c.reader;
        EXPECT_FALSE(fs::exists(out)) << c.reader;
    }
}

// Each stream may stay under its own limit while all of them together hold
// far more than the object model should keep.
TEST(ObjectStreams, AllStreamsTogetherHaveALimit) {
    const std::uint64_t mib = 1u << 20;
    std::vector<std::uint64_t> one_byte_over(7, mib);
    one_byte_over.insert(one_byte_over.end(), {mib - 100, 101});
    struct Case {
        const char* name;
        std::vector<std::uint64_t> decoded;
        std::string error;
    } cases[] = {
        {"eight streams, the whole at the limit", std::vector<std::uint64_t>(8, mib), ""},
        {"nine streams, the whole a byte over", one_byte_over,
         "invalid_pdf|Object streams decode to more than 8 MiB in all"},
        {"one stream a byte over its own limit", {mib + 1}, "invalid_pdf|Object stream 4 decodes to more than 1 MiB"},
    };
    for (auto& c : cases)
        EXPECT_EQ(error_of(check(strings_in_object_streams(c.decoded), mib, 8 * mib)), c.error) << c.name;
}

// What reading or decoding an object stream takes may itself be kept in
// another object stream, which the object model then decodes whole on the
// way: that one is measured first. Objects 1 to 4 are plain (4 as given);
// stream 5 holds 6 (a string) and 7 (the size of stream 8); stream 8 holds 9
// (the size of stream 5), 10 (a string) and 11 (an empty dictionary).
TEST(ObjectStreams, AStreamThatAnotherTakesIsMeasuredFirst) {
    TestFolder dir;
    const std::uint64_t small = 4096, bomb = MAX_OBJECT_STREAM_BYTES + (8u << 20);
    const std::string too_large = "invalid_pdf|Object stream 8 decodes to more than 32 MiB";
    // Neither can be read before the other: whichever is measured first, the
    // object model would decode the other whole on the way.
    const std::string circular = "invalid_pdf|Object stream 5 depends on itself";
    struct Case {
        const char* name;
        std::string object_4, length_of_5, extra_of_5, length_of_8;
        std::uint64_t string_in_5, string_in_8;
        std::string error;
    } cases[] = {
        {"its length, kept in a small stream", "null", "9 0 R", "", "", small, small, ""},
        {"its length", "null", "9 0 R", "", "", small, bomb, too_large},
        {"its decoding parameters", "null", "", "/DecodeParms 11 0 R", "", small, bomb, too_large},
        {"its decoding parameters, through a plain object", "<< /Columns 9 0 R >>", "", "/DecodeParms 4 0 R", "",
         small, bomb, too_large},
        {"each other's length, the first large", "null", "9 0 R", "", "7 0 R", bomb, small, circular},
        {"each other's length, the second large", "null", "9 0 R", "", "7 0 R", small, bomb, circular},
    };
    for (auto& c : cases) {
        std::vector<std::string> objects = one_page_objects();
        objects.push_back(c.object_4);
        const PackedStream five{{TextRun{"(", 'A', c.string_in_5, ")"}, TextRun{"{length 1}", ' ', 0, ""}},
                                c.length_of_5, c.extra_of_5};
        const PackedStream eight{{TextRun{"{length 0}", ' ', 0, ""}, TextRun{"(", 'A', c.string_in_8, ")"},
                                  TextRun{"<< >>", ' ', 0, ""}},
                                 c.length_of_8, ""};
        const std::string pdf = object_streams_pdf(objects, {five, eight});
        EXPECT_LT(pdf.size(), 100u * 1024) << c.name;
        write_text(dir / "in.pdf", pdf);
        EXPECT_TRUE(within_address_space(24u << 20, [&] { return error_of(load_document(dir / "in.pdf")) == c.error; }))
            << c.name;
    }
}

// The stream of an encrypted file can be measured only once the password has
// opened it; a refusal then is no wrong password.
TEST(ObjectStreams, AnEncryptedFileIsCheckedOnceOpened) {
    TestFolder dir;
    {
        PdfFactory f;
        f.add_page("q Q\n");
        f.pdf().getRoot().replaceKey(
            "/Extra", f.pdf().makeIndirectObject(QPDFObjectHandle::newString(std::string(40u << 20, 'A'))));
        f.save(dir / "in.pdf", PdfEncryption{"user", "owner"}, true);
    }
    const std::string error = error_of(open_document(dir / "in.pdf", "user"));
    EXPECT_EQ(error.rfind("invalid_pdf|Object stream ", 0), 0u) << error;
    EXPECT_EQ(error_of(compress_document(dir / "in.pdf", dir / "out.pdf", profile_settings("balanced"), nullptr,
                                         "user", false)),
              error);
}

// An entry may name as its object stream what is not a stream: the object
// model reads the object as null, with a warning, and so does the check,
// with no loop through it. Objects 1 to 4 are plain (4 as given), stream 5
// holds 6 and 7, and the catalog lists 4, 6 and 7.
TEST(ObjectStreams, AnObjectInWhatIsNotAStreamIsNull) {
    TestFolder dir;
    const XrefEntry in_object_0{2, 0, 0}, in_object_4{2, 4, 0}, in_missing{2, 99, 0};
    struct Case {
        const char* name;
        std::string object_4, length_of_5;
        std::map<std::size_t, XrefEntry> entries;
    } cases[] = {
        {"object 0, said to be in itself", "<< /Inside 7 0 R >>", "", {{0, in_object_0}, {7, in_object_0}}},
        {"a plain dictionary that refers to what is said to be in it", "<< /Inside 7 0 R >>", "",
         {{7, in_object_4}}},
        {"a stream's length, said to be in a plain dictionary that refers to the stream", "<< /Inside 6 0 R >>",
         "7 0 R", {{7, in_object_4}}},
        {"a missing object", "<< >>", "", {{7, in_missing}}},
    };
    for (auto& c : cases) {
        auto objects = one_page_objects();
        objects[0] = "<< /Type /Catalog /Pages 2 0 R /Extra [4 0 R 6 0 R 7 0 R] >>";
        objects.push_back(c.object_4);
        const PackedStream five{{TextRun{"(kept)", ' ', 0, ""}, TextRun{"(lost)", ' ', 0, ""}}, c.length_of_5, ""};
        write_text(dir / "in.pdf", object_streams_pdf(objects, {five}, "", c.entries));
        auto document = load_document(dir / "in.pdf");
        EXPECT_TRUE(document) << c.name << ": " << (document ? "" : document.error());
        if (!document) continue;
        auto extra = document->pdf->getRoot().getKey("/Extra");
        EXPECT_TRUE(extra.getArrayItem(0).isDictionary()) << c.name;
        EXPECT_EQ(extra.getArrayItem(1).getUTF8Value(), "kept") << c.name;
        EXPECT_TRUE(extra.getArrayItem(2).isNull()) << c.name;
        EXPECT_EQ(count_pages(dir / "in.pdf"), 1u) << c.name;
    }
}

// The object model reads what reading an object leads to by recursion, a
// chain as long as the file makes it: each such chain is read from its far
// end at the load, so that no read recurses more than a step or two. The
// document is read whole on a thread with a stack of 256 KiB, which a chain
// of a thousand links read by recursion would overflow many times.
// The chain's /Length keys written as /L#65ngth, which the object model reads
// as /Length; every object keeps its length, so the cross-reference table
// still holds.
static std::string length_key_escaped(const std::string& pdf) {
    return std::regex_replace(pdf, std::regex("<< /Length (\\d+ 0 R) >>\nstream"), "<</L#65ngth $1>>\nstream");
}

TEST(ObjectStreams, ChainsOfReadsAreReadFromTheirFarEnd) {
    TestFolder dir;
    // Object stream k keeps object 5 + 2k, the number 1, and takes its count
    // of objects from the next stream's (a key written again overrides); the
    // catalog refers to the first.
    auto count_chain = [](std::size_t links) {
        auto objects = one_page_objects();
        objects[0] = "<< /Type /Catalog /Pages 2 0 R /Extra 5 0 R >>";
        std::vector<PackedStream> streams;
        for (std::size_t k = 0; k < links; ++k) {
            const std::string next = k + 1 < links ? "/N " + std::to_string(7 + 2 * k) + " 0 R" : "";
            streams.push_back({{TextRun{"1", ' ', 0, ""}}, "", next});
        }
        return object_streams_pdf(objects, streams);
    };
    struct Case {
        const char* name;
        std::string pdf;
    } cases[] = {
        {"objects each kept in an object stream said to be kept in the next",
         deep_document(DeepStructure::ObjectStreamChain, 1'000)},
        {"streams whose /Length refers to the next stream", deep_document(DeepStructure::LengthChain, 1'500)},
        {"the same, /Length written with an escape", length_key_escaped(deep_document(DeepStructure::LengthChain, 1'500))},
        {"object streams whose count of objects is kept in the next", count_chain(1'000)},
    };
    for (const auto& c : cases) {
        write_text(dir / "in.pdf", c.pdf);
        std::string read;
        auto thread = WorkThread::start(
            [&] {
                auto document = load_document(dir / "in.pdf");
                if (!document) {
                    read = document.error();
                    return;
                }
                for (auto& object : document->pdf->getAllObjects()) static_cast<void>(object.getTypeCode());
                read = std::to_string(page_count_of(*document->pdf)) + " page";
            },
            256u << 10);
        ASSERT_TRUE(thread) << thread.error();
        thread->join();
        EXPECT_EQ(read, "1 page") << c.name;
    }
}

// A chain the object model follows while it opens the file (the trailer's
// /Encrypt leading into objects each kept in the next one's object stream),
// before any walk of ours can look at it: the work fails with its reason as
// the stack runs low, instead of taking the program down, whatever the
// thread's stack.
TEST(ObjectStreams, AChainReadWhileTheFileOpensFailsTheWorkNotTheProgram) {
    TestFolder dir;
    auto objects = one_page_objects();
    std::map<std::size_t, XrefEntry> entries;
    for (std::size_t i = 0; i < 30'000; ++i) {
        objects.push_back("null");
        entries[4 + i] = {2, static_cast<std::uint32_t>(5 + i), 0};
    }
    write_text(dir / "in.pdf", object_streams_pdf(objects, {}, "/Encrypt 4 0 R", entries));
    for (std::size_t stack : {std::size_t{256} << 10, std::size_t{8} << 20}) {
        std::string read;
        auto thread = WorkThread::start(
            [&] {
                auto analysis = within_memory_budget([&] { return analyze_document(dir / "in.pdf", std::nullopt); });
                read = analysis ? "read" : analysis.error();
            },
            stack);
        ASSERT_TRUE(thread) << thread.error();
        thread->join();
        EXPECT_EQ(read, "invalid_pdf|The PDF's objects nest too deeply to be read") << (stack >> 10) << " KiB";
    }
}
