// A file written earlier, opened again through its name: only while the name
// still holds that very file.
#include "FileSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "TestFolder.h"

using namespace quorvel;
namespace fs = std::filesystem;

// Each case writes a file, records which file it was, meddles with the name and then tries to open
// the record. The outcome is compared as text.
TEST(WrittenFile, OpensAgainOnlyWhileItsNameHoldsIt) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& page, const fs::path& aside)> meddle;
        // Empty when the open must succeed.
        std::string error;
    } cases[] = {
        {"left alone", [](const fs::path&, const fs::path&) {}, ""},
        {"removed", [](const fs::path& page, const fs::path&) { fs::remove(page); },
         "No such file or directory (os error 2)"},
        {"another file moved over it",
         [](const fs::path& page, const fs::path& aside) {
             // Both files exist at once before the rename, so the newcomer cannot have been given
             // the inode number of the written file, as could happen after a removal.
             write_text(aside, "someone else's");
             fs::rename(aside, page);
         },
         "The file written was replaced by another file"},
        {"moved aside, a link to it in its place",
         [](const fs::path& page, const fs::path& aside) {
             // The link leads to the right file and is refused all the same: the error is ELOOP,
             // which open gives for a link under O_NOFOLLOW.
             fs::rename(page, aside);
             fs::create_symlink(aside, page);
         },
         "Too many levels of symbolic links (os error 40)"},
        {"a named pipe in its place",  // opened without waiting for a writer
         [](const fs::path& page, const fs::path&) {
             // mkfifo fails on a name that exists, so the page has to go first.
             fs::remove(page);
             ASSERT_EQ(::mkfifo(page.c_str(), 0600), 0);
         },
         "The file written was replaced by another file"},
    };
    for (const auto& c : cases) {
        TestFolder dir;
        auto created = create_new_file(dir / "page.png", fs::perms(0600));
        ASSERT_TRUE(created) << created.error();
        ASSERT_TRUE(write_to_descriptor(created->get(), "the page"));
        // Recorded while the descriptor is still open and before anything can meddle with the
        // name.
        auto written = written_file(dir / "page.png", created->get());
        ASSERT_TRUE(written && created->close());
        c.meddle(dir / "page.png", dir / "aside.png");
        auto opened = open_written_file(*written);
        EXPECT_EQ(opened ? "" : opened.error(), c.error) << c.name;
        if (!opened) continue;
        // "the page" is 8 bytes long; a failed size query counts as 0 and fails here too.
        auto size = size_of_descriptor(opened->get());
        EXPECT_EQ(size.value_or(0), 8u) << c.name;
    }
}
