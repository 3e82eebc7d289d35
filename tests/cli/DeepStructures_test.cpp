// The console's document commands on structures nested far deeper than real
// documents nest them: each ends with its answer, never by a signal.
#include <gtest/gtest.h>
#include <signal.h>


#include "ConsoleRun.h"
#include "DeepDocuments.h"
#include "PageTree.h"
#include "PdfFactory.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

const std::vector<std::vector<std::string>> COMMANDS = {
    {"compress", "out.pdf"}, {"number", "out.pdf"},   {"watermark", "out.pdf", "DRAFT"},
    {"analyze"},             {"sanitize", "out.pdf"}, {"export-scans", "scans"},
};

std::vector<std::string> command_on(const std::vector<std::string>& command, const std::string& input) {
    std::vector<std::string> args = {command[0], input};
    args.insert(args.end(), command.begin() + 1, command.end());
    return args;
}

}  // namespace

// A page tree too deep for the object model's recursive walk (here as deep as
// the one that took the stack) is refused by every command, with its reason,
// whether the catalog names its root or the page at the bottom of the Parent
// chain.
TEST(ConsoleDeepStructures, ATooDeepPageTreeIsRefusedByEveryCommand) {
    TestFolder dir;
    write_text(dir / "tree.pdf", deep_document(DeepStructure::PageTree, 30'000));
    write_text(dir / "chain.pdf", deep_document(DeepStructure::ParentChain, MAX_PAGE_TREE_DEPTH + 1));
    for (const char* input : {"tree.pdf", "chain.pdf"})
        for (const auto& command : COMMANDS) {
            Outcome r = cli(dir, command_on(command, input));
            EXPECT_EQ(r.status, 1) << input << " " << command[0];
            EXPECT_EQ(r.err, "The page tree is nested more than 1000 levels deep\n") << input << " " << command[0];
            EXPECT_FALSE(fs::exists(dir / "out.pdf")) << input << " " << command[0];
        }
}

// `watch` reports the file on each pass and compresses the sound one beside it.
TEST(ConsoleDeepStructures, WatchReportsATooDeepPageTreeAndGoesOn) {
    TestFolder dir;
    fs::create_directories(dir / "in");
    write_text(dir / "in/deep.pdf", deep_document(DeepStructure::PageTree, 30'000));
    write_text(dir / "in/sound.pdf", handmade_pdf(one_page_objects()));
    const std::string line = "in/deep.pdf: invalid_pdf|The page tree is nested more than 1000 levels deep\n";
    pid_t pid = start_cli(dir, {"watch", "in", "out"}, dir / ".err");
    ASSERT_GT(pid, 0);
    wait_while_running(pid, [&] {
        return read_bytes(dir / ".err").find(line) != std::string::npos && fs::exists(dir / "out/sound.pdf");
    });
    EXPECT_TRUE(still_running(pid));
    ::kill(pid, SIGINT);
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    EXPECT_NE(read_bytes(dir / ".err").find(line), std::string::npos) << read_bytes(dir / ".err");
    EXPECT_TRUE(fs::exists(dir / "out/sound.pdf"));
    EXPECT_FALSE(fs::exists(dir / "out/deep.pdf"));
}

// Everything else is read to its end, and within a stack of 1 MiB, which a
// walk by recursion through 5,000 levels would overflow; so is a page tree at
// the depth limit.
TEST(ConsoleDeepStructures, OtherDeepStructuresAreReadWholeWithinAMebibyteOfStack) {
    TestFolder dir;
    for (auto [structure, name] : DEEP_STRUCTURES) {
        const bool page_tree = structure == DeepStructure::PageTree || structure == DeepStructure::ParentChain;
        // Stream lengths are sought in files of more than 500 plain objects.
        const std::size_t levels = page_tree ? MAX_PAGE_TREE_DEPTH
                                   : structure == DeepStructure::LengthChain ? 1'500
                                                                              : 5'000;
        write_text(dir / "in.pdf", deep_document(structure, levels));
        for (const auto& command : {COMMANDS[0], COMMANDS[1]}) {
            fs::remove(dir / "out.pdf");
            Outcome r = cli(dir, command_on(command, "in.pdf"), 60, 1024);
            EXPECT_EQ(r.status, 0) << name << ", " << levels << " levels, " << command[0] << ": " << r.err;
        }
    }
}
