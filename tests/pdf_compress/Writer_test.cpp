#include "Writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Compression.h"
#include "Document.h"
#include "FileSystem.h"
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
