#include "Writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Compression.h"
#include "Document.h"
#include "FileSystem.h"
#include "MemoryBudget.h"
#include "PdfFactory.h"
#include "TestFolder.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

PdfFactory photo_document() {
    PdfFactory factory;
    factory.add_image_page(factory.add_image(photo_like(400, 300), ImageEncoding::Flate), 288, 216);
    return factory;
}

}  // namespace

TEST(WriteDocument, StreamsIntoTheDescriptorFromItsOffset) {
    TestFolder dir;
    PdfFactory factory = photo_document();
    const fs::path path = dir / "out.pdf";
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Well over the write buffer, so that it is flushed several times.
    const std::string prefix(20000, ' ');
    ASSERT_TRUE(write_to_descriptor(fd, prefix));
    auto written = write_document(factory.pdf(), fd);
    ASSERT_TRUE(written) << written.error().text;
    ASSERT_EQ(::close(fd), 0);

    const std::string bytes = read_bytes(path);
    ASSERT_GT(bytes.size(), prefix.size() + 100000);
    EXPECT_EQ(bytes.substr(0, prefix.size()), prefix);
    EXPECT_EQ(bytes.substr(prefix.size(), 5), "%PDF-");
    // A second write of the same document gives the same bytes.
    const fs::path again = dir / "again.pdf";
    fd = ::open(again.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_TRUE(write_document(factory.pdf(), fd));
    ::close(fd);
    EXPECT_EQ(read_bytes(again), bytes.substr(prefix.size()));
}

// A file that refuses bytes is an output error with the system's text, also
// while the output is being encrypted; the callers word it as a write failure.
TEST(WriteDocument, ARefusedWriteIsReportedAsAnOutputError) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    PdfFactory factory = photo_document();
    for (const auto& options : {WriteOptions{}, WriteOptions{"secret"}}) {
        int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        auto written = write_document(factory.pdf(), fd, options);
        ::close(fd);
        ASSERT_FALSE(written);
        EXPECT_TRUE(written.error().output_error);
        EXPECT_EQ(written.error().text, os_error_text(ENOSPC));
    }

    TestFolder dir;
    factory.save(dir / "plain.pdf");
    write_photo_pdf(dir / "locked.pdf", 1800, 1200, PdfEncryption{"pw", "owner"});
    struct Case {
        const char* input;
        std::optional<std::string> password;
    };
    for (const Case& c : {Case{"plain.pdf", std::nullopt}, Case{"locked.pdf", "pw"}}) {
        auto stats = compress_document(dir / c.input, "/dev/full", profile_settings("balanced"), nullptr, c.password,
                                       true);
        ASSERT_FALSE(stats) << c.input;
        EXPECT_EQ(stats.error(), "无法写入 PDF：" + os_error_text(ENOSPC)) << c.input;
    }
}

// The writer is never refused (the object model ends the program when an
// allocation fails inside it), so it must not be what reads the document:
// objects that only it would reach (a key of the catalog that no tool reads,
// here arrays that take some 100 MiB once read) are read before it starts,
// where the budget refuses them.
TEST(WriteDocument, WhatOnlyTheWriterReachesIsReadWithinTheBudget) {
    constexpr std::uint64_t MiB = 1u << 20;
    TestFolder dir;
    {
        PdfFactory f;
        f.add_page("");
        std::string numbers = "[";
        for (int i = 0; i < 1000; ++i) numbers += "0 ";
        std::vector<QPDFObjectHandle> arrays;
        for (int i = 0; i < 1000; ++i)
            arrays.push_back(f.pdf().makeIndirectObject(QPDFObjectHandle::parse(numbers + "]")));
        f.pdf().getRoot().replaceKey("/Extra", QPDFObjectHandle::newArray(arrays));
        f.save(dir / "in.pdf");
    }
    const fs::path path = dir / "out.pdf";
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    bool loaded = false, written = true, exceeded = false;
    std::uint64_t peak = 0;
    {
        // Looked at once the budget is gone: a failed check allocates its message.
        MemoryBudgetScope scope(32 * MiB, 0);
        auto document = load_document(dir / "in.pdf");
        loaded = static_cast<bool>(document);
        if (document) written = static_cast<bool>(write_document(*document->pdf, fd));
        exceeded = scope.exceeded();
        peak = scope.peak();
    }
    ::close(fd);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(written);
    EXPECT_TRUE(exceeded);
    EXPECT_LE(peak, 32 * MiB + 24 * MiB);
}
