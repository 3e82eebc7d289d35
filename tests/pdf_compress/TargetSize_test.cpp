#include "TargetSize.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "FileSystem.h"
#include "Image.h"
#include "TemporaryFiles.h"
#include "ToolFixtures.h"

using namespace quorvel;
using namespace quorvel::test;

namespace fs = std::filesystem;

namespace {

// Nothing but the expected files is left in the folder.
void expect_only(const fs::path& folder, std::set<fs::path> files) {
    std::set<fs::path> found;
    for (auto& entry : fs::directory_iterator(folder)) found.insert(entry.path().filename());
    EXPECT_EQ(found, files);
}

// The times a file is opened while this lives, as the system reports them. The
// system folds an event into an identical one before it that is still unread:
// closes are watched too, so that opens each closed before the next count
// apart.
class OpenCount {
  public:
    explicit OpenCount(const fs::path& file) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        if (fd_ >= 0) {
            EXPECT_GE(inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_CLOSE), 0);
        }
    }
    ~OpenCount() {
        if (fd_ >= 0) close(fd_);
    }
    OpenCount(const OpenCount&) = delete;
    OpenCount& operator=(const OpenCount&) = delete;

    std::size_t opens() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; fd_ >= 0 && (got = read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->mask & IN_OPEN) ++opens_;
                at += sizeof(inotify_event) + event->len;
            }
        return opens_;
    }

  private:
    int fd_;
    std::size_t opens_ = 0;
};

}  // namespace

TEST(TargetCandidatePath, ReplacesTheLastExtension) {
    EXPECT_EQ(target_candidate_path("/out/report-target.pdf", 0), "/out/report-target.target-0.part");
    EXPECT_EQ(target_candidate_path("/out/report", 4), "/out/report.target-4.part");
}

TEST(CompressToTarget, StopsAtTheFirstCandidateThatFits) {
    TestFolder dir;
    write_photo_pdf(dir / "in.pdf");
    // What each candidate makes of the input on its own.
    std::vector<std::uint64_t> sizes;
    for (std::size_t i = 0; i < TARGET_CANDIDATES.size(); ++i) {
        fs::path alone = dir / ("alone-" + std::to_string(i) + ".pdf");
        ASSERT_TRUE(compress_document(dir / "in.pdf", alone, TARGET_CANDIDATES[i], nullptr, std::nullopt, false));
        sizes.push_back(*size_of_file(alone));
        fs::remove(alone);
    }
    for (std::size_t i = 1; i < sizes.size(); ++i) ASSERT_LT(sizes[i], sizes[i - 1]);
    const std::uint64_t input = *size_of_file(dir / "in.pdf");

    struct Case {
        std::uint64_t target;
        std::uint64_t delivered;
    } cases[] = {
        {input * 2, sizes[0]},  // the gentlest result fits
        {sizes[3], sizes[3]},   // only the fourth reaches it
        {sizes[2] + 1, sizes[2]},
        {1, sizes[4]},          // none fits: the smallest is delivered all the same
    };
    write_text(dir / "out/report.pdf", "");
    for (auto& c : cases) {
        auto stats = compress_to_target(dir / "in.pdf", dir / "out/report.pdf", c.target, std::nullopt, false);
        ASSERT_TRUE(stats) << stats.error();
        EXPECT_EQ(*size_of_file(dir / "out/report.pdf"), c.delivered) << c.target;
        EXPECT_EQ(stats->images_seen, 1u);
        expect_only(dir / "out", {"report.pdf"});
    }
}

TEST(CompressToTarget, TargetZeroCreatesNothing) {
    TestFolder dir;
    write_photo_pdf(dir / "in.pdf", 300, 200);
    EXPECT_EQ(compress_to_target(dir / "in.pdf", dir / "new/out.pdf", 0, std::nullopt, false).error(),
              "invalid_target|Target size must be greater than zero");
    EXPECT_FALSE(fs::exists(dir / "new"));
}

TEST(CompressToTarget, AFailedCandidateLeavesNoCandidateFile) {
    TestFolder dir;
    write_photo_pdf(dir / "locked.pdf", 300, 200, PdfEncryption{"user", "owner"});
    fs::create_directory(dir / "out");
    EXPECT_EQ(compress_to_target(dir / "locked.pdf", dir / "out/out.pdf", 1, std::nullopt, false).error(),
              "encrypted_pdf|This PDF is password protected");
    expect_only(dir / "out", {});
    // With the password every candidate opens, and the result is not encrypted.
    ASSERT_TRUE(compress_to_target(dir / "locked.pdf", dir / "out/out.pdf", 1, "user", false));
    EXPECT_EQ(count_pages(dir / "out/out.pdf"), 1u);
}

// A file that merely has a candidate's name is not the search's to overwrite or remove.
TEST(CompressToTarget, NeverTouchesAFileUnderACandidateName) {
    TestFolder dir;
    write_photo_pdf(dir / "in.pdf");
    write_text(dir / "out.target-2.part", "mine");
    auto result = compress_to_target(dir / "in.pdf", dir / "out.pdf", 1, std::nullopt, false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Cannot reserve temporary output: " + os_error_text(EEXIST));
    EXPECT_EQ(read_bytes(dir / "out.target-2.part"), "mine");
    expect_only(dir.path(), {"in.pdf", "out.target-2.part"});
}

// Someone who may write into the output folder swaps the first candidate for a
// link while the engine writes it: the link's target is never written, and
// what the name now holds is neither delivered nor removed.
TEST(CompressToTarget, ACandidateSwappedMeanwhileIsNeitherWrittenNorDelivered) {
    TestFolder dir;
    write_photo_pdf(dir / "in.pdf");
    const fs::path output = dir / "out" / "report.pdf";
    const fs::path first = target_candidate_path(output, 0);
    const fs::path victim = dir / "victim.txt";
    struct Case {
        std::uint64_t target;
        bool delivered;
    } cases[] = {
        {std::uint64_t{1} << 40, false},  // the first candidate fits, but its name now holds the link
        {1, true},                        // a later, smaller candidate is delivered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        fs::remove_all(dir / "out");
        write_text(victim, "the user's own file");
        int calls = 0;
        CompressionEngine engine = [&](auto&&... args) {
            if (calls++ == 0) {
                fs::remove(first);
                fs::create_symlink(victim, first);
            }
            return compress_document(args...);
        };
        auto stats = compress_to_target(dir / "in.pdf", output, c.target, std::nullopt, false,
                                        ExistingOutput::Replace, engine);
        EXPECT_EQ(read_bytes(victim), "the user's own file");
        EXPECT_TRUE(fs::is_symlink(first));
        if (c.delivered) {
            ASSERT_TRUE(stats) << stats.error();
            EXPECT_EQ(count_pages(output), 1u);
            expect_only(dir / "out", {"report.pdf", first.filename()});
        } else {
            ASSERT_FALSE(stats);
            EXPECT_EQ(stats.error(), "The file being written was replaced by another file");
            expect_only(dir / "out", {first.filename()});
        }
    }
}

// The program ends at once while the last candidate is made: none stays behind.
TEST(CompressToTarget, CandidatesGoWhenTheProgramMustEndMeanwhile) {
    TestFolder dir;
    write_photo_pdf(dir / "in.pdf");
    const fs::path output = dir / "out" / "report.pdf";
    std::size_t calls = 0;
    CompressionEngine engine = [&](auto&&... args) {
        auto stats = compress_document(args...);
        if (++calls == TARGET_CANDIDATES.size()) remove_marked_temporaries();
        return stats;
    };
    auto stats = compress_to_target(dir / "in.pdf", output, 1, std::nullopt, false, ExistingOutput::Replace, engine);
    EXPECT_FALSE(stats);
    expect_only(dir / "out", {});
}

// Target size opens the input once and learns what no setting changes once
// per call: the content is walked for the drawn sizes with the first
// candidate only, a flat graphic and a JPEG cut short are decoded once, and
// only the photo, which each setting makes anew, again for every candidate.
// The result is byte for byte the ladder of candidates each compressed on its
// own.
TEST(CompressToTarget, LearnsTheDocumentOnce) {
    TestFolder dir;
    PdfFactory f;
    const std::string cut = *encode_jpeg(photo_like(400, 300), 90);
    f.add_image_page(f.add_image(photo_like(1200, 800)), 200, 150);
    f.add_image_page(f.add_image(two_colour(800, 600)), 200, 150);
    f.add_image_page(f.add_jpeg(cut.substr(0, cut.size() / 2), 400, 300, false), 200, 150);
    f.save(dir / "in.pdf");

    const CompressionEngine each_alone = compress_document;
    std::uint64_t walks = drawn_size_walks(), extractions = image_extractions();
    auto alone = compress_to_target(dir / "in.pdf", dir / "alone.pdf", 1, std::nullopt, false,
                                    ExistingOutput::Replace, each_alone);
    ASSERT_TRUE(alone) << alone.error();
    EXPECT_EQ(drawn_size_walks() - walks, TARGET_CANDIDATES.size());
    EXPECT_EQ(image_extractions() - extractions, 3 * TARGET_CANDIDATES.size());

    walks = drawn_size_walks(), extractions = image_extractions();
    OpenCount input(dir / "in.pdf");
    auto learned = compress_to_target(dir / "in.pdf", dir / "learned.pdf", 1, std::nullopt, false);
    ASSERT_TRUE(learned) << learned.error();
    EXPECT_EQ(input.opens(), 1u);
    EXPECT_EQ(drawn_size_walks() - walks, 1u);
    EXPECT_EQ(image_extractions() - extractions, 3 + (TARGET_CANDIDATES.size() - 1));

    EXPECT_EQ(read_bytes(dir / "learned.pdf"), read_bytes(dir / "alone.pdf"));
    EXPECT_EQ(learned->images_seen, 3u);
    EXPECT_EQ(learned->skipped_flat, 1u);
    EXPECT_EQ(learned->images_recompressed, alone->images_recompressed);
    EXPECT_EQ(learned->images_downsampled, 1u);
}
