// Temporaries left by work that runs when the program must end at once.
#include "TemporaryFiles.h"

#include <gtest/gtest.h>

#include "FileSystem.h"
#include "TestFolder.h"

using namespace quorvel;
namespace fs = std::filesystem;

// Only a marked file still under its name goes: not one whose mark was
// dropped, not one moved into place, not another file put under the name.
TEST(TemporaryMark, OnlyMarkedFilesStillUnderTheirNameAreRemoved) {
    TestFolder dir;
    auto create = [&](const char* name) {
        auto file = create_new_file(dir / name, fs::perms(0600));
        EXPECT_TRUE(file) << file.error();
        return std::move(*file);
    };
    FileDescriptor marked = create("marked.part");
    TemporaryMark mark(dir / "marked.part", marked.get());

    FileDescriptor dropped = create("dropped.part");
    { TemporaryMark gone(dir / "dropped.part", dropped.get()); }

    FileDescriptor moved = create("moved.part");
    TemporaryMark moved_mark(dir / "moved.part", moved.get());
    ASSERT_TRUE(move_open_file(dir / "moved.part", moved, dir / "moved.pdf", false));

    FileDescriptor replaced = create("replaced.part");
    TemporaryMark replaced_mark(dir / "replaced.part", replaced.get());
    fs::remove(dir / "replaced.part");
    write_text(dir / "replaced.part", "someone else's");

    remove_marked_temporaries();
    EXPECT_FALSE(fs::exists(dir / "marked.part"));
    EXPECT_TRUE(fs::exists(dir / "dropped.part"));
    EXPECT_TRUE(fs::exists(dir / "moved.pdf"));
    EXPECT_EQ(read_bytes(dir / "replaced.part"), "someone else's");
}
