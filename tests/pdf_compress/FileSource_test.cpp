// Documents are read from their open file while the work runs.
#include "FileSource.h"

#include <gtest/gtest.h>
#include <qpdf/FileInputSource.hh>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <tuple>

#include "Compression.h"
#include "Document.h"
#include "Organize.h"
#include "PdfFactory.h"
#include "TestFolder.h"
#include "ToolFixtures.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

// Two pages, each with a photo worth recompressing: most of the file is
// image data, read only when the engine reaches it.
void write_two_photos(const fs::path& path, std::uint32_t seed) {
    PdfFactory f;
    for (std::uint32_t i = 0; i < 2; ++i)
        f.add_image_page(f.add_image(photo_like(900, 600, seed + i), ImageEncoding::DCT, 95), 216, 144);
    f.save(path);
}

Result<CompressionStats> compress_loaded(Document document, const fs::path& input, const fs::path& output) {
    return compress_loaded_document(std::move(document), input, output, profile_settings("balanced"), nullptr,
                                    std::nullopt, false);
}

// The document loaded from `path`, whose name then holds `replacement`.
Document load_then_replace(const fs::path& path, const fs::path& replacement) {
    auto document = load_document(path);
    EXPECT_TRUE(document) << document.error();
    fs::rename(replacement, path);
    return document ? std::move(*document) : Document{};
}

}  // namespace

// Compression and a tool's save both ask before they deliver: nothing is
// written in place from a file cut short while it was read.
TEST(FileSource, AFileCutShortWhileReadFailsCleanly) {
    TestFolder dir;
    const std::function<Result<void>(Document)> works[] = {
        [&](Document document) -> Result<void> {
            auto stats = compress_loaded(std::move(document), dir / "in.pdf", dir / "compressed.pdf");
            return stats ? Result<void>{} : Result<void>(fail(stats.error()));
        },
        [&](Document document) {
            return organize_document(std::move(document), dir / "in.pdf", dir / "out.pdf", {2, 1}, {});
        },
    };
    for (std::size_t work = 0; work < std::size(works); ++work) {
        for (int percent : {40, 90, 99}) {
            write_two_photos(dir / "in.pdf", 1);
            auto document = load_document(dir / "in.pdf");
            ASSERT_TRUE(document) << document.error();
            const auto cut = static_cast<off_t>(fs::file_size(dir / "in.pdf") * percent / 100);
            ASSERT_EQ(::truncate((dir / "in.pdf").c_str(), cut), 0);
            auto done = works[work](std::move(*document));
            EXPECT_EQ(done ? "" : done.error(), "invalid_pdf|The file was cut short while it was read")
                << work << " " << percent;
            if (work == 1) EXPECT_EQ(fs::exists(dir / "out.pdf") || fs::exists(dir / "out.pdf.part"), false) << percent;
        }
    }
}

// A document that compression cannot make smaller goes out as the original:
// the bytes that were opened, not whatever the name holds by then, and also
// when the input came from a pipe and has no file to read again.
TEST(FileSource, TheOriginalIsCopiedFromWhatWasOpened) {
    TestFolder dir;
    write_labelled_pdf(dir / "in.pdf", 1);
    const std::string original = read_bytes(dir / "in.pdf");
    write_labelled_pdf(dir / "other.pdf", 3);

    auto stats = compress_loaded(load_then_replace(dir / "in.pdf", dir / "other.pdf"), dir / "in.pdf", dir / "out.pdf");
    ASSERT_TRUE(stats) << stats.error();
    ASSERT_TRUE(stats->used_original);
    EXPECT_EQ(read_bytes(dir / "out.pdf"), original);

    auto piped = load_document_bytes(original, "standard input");
    ASSERT_TRUE(piped) << piped.error();
    stats = compress_loaded(std::move(*piped), dir / "no such file.pdf", dir / "piped.pdf");
    ASSERT_TRUE(stats) << stats.error();
    ASSERT_TRUE(stats->used_original);
    EXPECT_EQ(read_bytes(dir / "piped.pdf"), original);
}

// A tool that reads the input more than once (split, a part at a time) reads
// the file it opened each time.
TEST(FileSource, AReloadedDocumentComesFromTheOpenFile) {
    TestFolder dir;
    write_labelled_pdf(dir / "in.pdf", 2);
    write_labelled_pdf(dir / "other.pdf", 5);
    auto again = reload_document(load_then_replace(dir / "in.pdf", dir / "other.pdf"));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(page_count_of(*again->pdf), 2u);
}

TEST(FileSource, TheOpenFileIsReadWhenItsNameIsReplaced) {
    TestFolder dir;
    write_two_photos(dir / "in.pdf", 1);
    fs::copy_file(dir / "in.pdf", dir / "copy.pdf");
    write_two_photos(dir / "other.pdf", 7);
    auto expected = compress_loaded(*load_document(dir / "copy.pdf"), dir / "copy.pdf", dir / "expected.pdf");
    ASSERT_TRUE(expected) << expected.error();

    auto stats = compress_loaded(load_then_replace(dir / "in.pdf", dir / "other.pdf"), dir / "in.pdf", dir / "out.pdf");
    ASSERT_TRUE(stats) << stats.error();
    EXPECT_FALSE(stats->used_original);
    EXPECT_EQ(read_bytes(dir / "out.pdf"), read_bytes(dir / "expected.pdf"));
}

// The same calls give the same answers as the object model's own file source,
// which reads through the C library.
TEST(FileSource, AnswersAsTheObjectModelsFileSource) {
    TestFolder dir;
    std::string text = "ab\r\n\ncd\nef";
    text += std::string(70000, 'x') + "\r" + std::string(5000, 'y') + "\n";
    write_text(dir / "f", text);
    auto held = open_held_file(dir / "f");
    ASSERT_TRUE(held) << held.error();
    auto shared = std::make_shared<SourceFile>();
    shared->file = *held;
    shared->description = "f";
    std::shared_ptr<InputSource> ours = file_source(shared);
    auto theirs = std::make_shared<FileInputSource>("f", std::fopen((dir / "f").c_str(), "rb"), true);

    struct Step {
        char op;  // r: read n, e: find the next line end, s/c/z: seek from start, here, end, u: unread
        qpdf_offset_t n;
    } steps[] = {{'r', 2}, {'e', 0}, {'e', 0}, {'r', 3},   {'e', 0}, {'e', 0}, {'e', 0}, {'z', -2},
                 {'r', 16}, {'r', 1}, {'s', 4}, {'u', 0},  {'r', 3}, {'c', 60000}, {'r', 20000},
                 {'s', 65530}, {'r', 10}, {'s', 3}, {'r', 70000}, {'e', 0}, {'z', 0}, {'e', 0}};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        auto step = [&](InputSource& source) {
            std::string got(static_cast<std::size_t>(std::max<qpdf_offset_t>(steps[i].n, 0)), '\0');
            long long answer = 0;
            switch (steps[i].op) {
                case 'r': got.resize(source.read(got.data(), got.size())); break;
                case 'e': answer = source.findAndSkipNextEOL(); break;
                case 's': source.seek(steps[i].n, SEEK_SET); break;
                case 'c': source.seek(steps[i].n, SEEK_CUR); break;
                case 'z': source.seek(steps[i].n, SEEK_END); break;
                case 'u': source.unreadCh(text[static_cast<std::size_t>(source.tell()) - 1]); break;
            }
            if (steps[i].op != 'r') got.clear();
            return std::make_tuple(got, answer, static_cast<long long>(source.tell()),
                                   static_cast<long long>(source.getLastOffset()));
        };
        EXPECT_EQ(step(*ours), step(*theirs)) << "step " << i;
    }
    EXPECT_TRUE(whole_file_read(*shared));
}

TEST(FileSource, ReadsPastTheShortenedEndAreReported) {
    TestFolder dir;
    write_text(dir / "f", std::string(1000, 'a'));
    auto held = open_held_file(dir / "f");
    ASSERT_TRUE(held) << held.error();
    auto shared = std::make_shared<SourceFile>();
    shared->file = *held;
    shared->description = "f";
    auto source = file_source(shared);
    char buffer[100];
    EXPECT_EQ(source->read(buffer, 100), 100u);
    ASSERT_EQ(::truncate((dir / "f").c_str(), 500), 0);
    EXPECT_FALSE(whole_file_read(*shared));  // shorter now, though nothing missed it yet
    auto fresh = file_source(shared);
    fresh->seek(450, SEEK_SET);
    EXPECT_THROW(fresh->read(buffer, 100), std::exception);
    EXPECT_THROW(fresh->seek(0, SEEK_END), std::exception);
}
