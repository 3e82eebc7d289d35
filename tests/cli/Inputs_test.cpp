// What the console program reads besides regular files, and how much memory
// the work on a document may take.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>


#include "ConsoleRun.h"
#include "HostileDocuments.h"
#include "MemoryBudget.h"
#include "PdfFactory.h"

using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

// Runs `shell` (a command line around quorvel-cli, named "$Q") in `dir`.
Outcome through_shell(const TestFolder& dir, const std::string& shell) {
    std::string command = "cd " + shell_quote(dir.path().string()) + " && Q=" + shell_quote(QUORVEL_CLI) + " && (" +
                          shell + ") >" + shell_quote((dir / ".out").string()) + " 2>" +
                          shell_quote((dir / ".err").string());
    int raw = std::system(("bash -c " + shell_quote(command)).c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_bytes(dir / ".out"), read_bytes(dir / ".err")};
}

// True once the program holds `file` open.
bool holds_open(pid_t pid, const fs::path& file) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        if (fs::read_symlink(entry.path(), error) == file) return true;
    return false;
}

}  // namespace

TEST(ConsoleInputs, DevicesAreRefusedAndPipesAreRead) {
    TestFolder dir;
    write_photo_pdf(dir / "a.pdf", 300, 200);
    struct Case {
        const char* name;
        std::string shell;
        int status;
        std::string err;
    } cases[] = {
        {"endless device", "$Q analyze /dev/zero", 1, "Not a regular file (a device)\n"},
        {"random device", "$Q compress /dev/urandom out.pdf", 1, "Not a regular file (a device)\n"},
        {"a device as an image", "ln -sf /dev/zero zero.png && $Q images out.pdf zero.png", 1,
         "zero.png: Not a regular file (a device)\n"},
        {"standard input from a pipe", "cat a.pdf | $Q compress /dev/stdin out.pdf", 0, ""},
        {"a shell's pipe", "$Q analyze <(cat a.pdf)", 0, ""},
        {"a pipe that gives nothing", "$Q analyze <(true)", 1, ""},
    };
    for (const auto& c : cases) {
        fs::remove(dir / "out.pdf");
        Outcome run = through_shell(dir, c.shell);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        if (!c.err.empty()) EXPECT_EQ(run.err, c.err) << c.name;
        EXPECT_EQ(fs::exists(dir / "out.pdf"), c.status == 0 && c.shell.find("compress") != std::string::npos)
            << c.name;
    }
}

// A named pipe nobody writes to keeps the program waiting, as it keeps any
// reader; Ctrl-C ends the wait and leaves nothing behind.
TEST(ConsoleInputs, InterruptEndsAWaitForAWriter) {
    TestFolder dir;
    ASSERT_EQ(::mkfifo((dir / "wait.pdf").c_str(), 0600), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"compress", "wait.pdf", "out.pdf"}, {"analyze", "wait.pdf"}}) {
        pid_t pid = start_cli(dir, args);
        ASSERT_GT(pid, 0);
        wait_while_running(pid, [&] { return holds_open(pid, dir / "wait.pdf"); });
        EXPECT_TRUE(still_running(pid)) << args[0];
        ::kill(pid, SIGINT);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << args[0] << " " << status;
        EXPECT_FALSE(fs::exists(dir / "out.pdf")) << args[0];
    }
}

// A file of 16 KB whose one object stream holds the catalog and eight million
// empty arrays: reading the catalog builds them all.
TEST(ConsoleInputs, WorkPastItsMemoryBudgetFailsWithItsMessage) {
    TestFolder dir;
    write_text(dir / "arrays.pdf", many_values_in_object_streams(8'388'608, "[]", 1, true));
    // The floor, and the multiple of what the file holds.
    const std::uint64_t budget = quorvel::memory_budget_for(fs::file_size(dir / "arrays.pdf"));
    const std::string message = "Not enough memory: this PDF needs more than the " + std::to_string(budget >> 20) +
                                " MiB allowed for one document\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"analyze", "arrays.pdf"}, {"compress", "arrays.pdf", "out.pdf"}}) {
        Outcome run = cli(dir, args);
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_EQ(run.err, message) << args[0];
        EXPECT_EQ(run.out, "") << args[0];
    }
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
}
