// How "compress" and "watch" put their result in place: the temporary file
// they write first, what an interrupt leaves, links and permission bits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "ConsoleRun.h"
#include "FileModes.h"
#include "PdfFactory.h"
#include "TemporaryOutput.h"

using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

unsigned followed_permission_bits(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Feeds `bytes` through the named pipe once a reader opens it, running
// `meanwhile` first; false when the program ended (or a minute passed) without
// reading.
bool feed_pipe(const fs::path& pipe, const std::string& bytes, pid_t reader,
               const std::function<void()>& meanwhile = {}) {
    // A reader that goes away early is a failed feed, not the end of the test.
    struct IgnoreBrokenPipe {
        void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
        ~IgnoreBrokenPipe() { std::signal(SIGPIPE, previous); }
    } ignore;
    for (int tries = 0; tries < 6000 && still_running(reader); ++tries) {
        int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (meanwhile) meanwhile();
        ::fcntl(fd, F_SETFL, 0);
        bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        ::close(fd);
        return written;
    }
    return false;
}

// A temporary file as a run ended by force leaves it in `folder`: created by
// the program, never moved into place nor removed, no longer held. Answers its name.
std::string leave_temporary(const fs::path& folder) {
    const std::vector<std::string> before = names_in(folder);
    pid_t child = ::fork();
    if (child == 0) {
        quorvel::cli::TemporaryOutput temporary;
        const bool created = quorvel::cli::create_temporary_output(temporary, folder, fs::perms(0600)).has_value();
        ::_exit(created ? 0 : 1);  // ends without the clean-up, as SIGKILL would
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<std::string> made;
    for (const auto& name : names_in(folder))
        if (std::find(before.begin(), before.end(), name) == before.end()) made.push_back(name);
    EXPECT_EQ(made.size(), 1u);
    return made.empty() ? std::string() : made[0];
}

bool wait_for_entry(const fs::path& folder, pid_t program) {
    for (int tries = 0; tries < 6000 && still_running(program); ++tries) {
        if (fs::exists(folder) && !fs::is_empty(folder)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

TEST(CompressOutput, LongestFileNamesAreWritten) {
    TestFolder dir;
    const std::string name = std::string(251, 'n') + ".pdf";  // 255 bytes, the usual limit
    write_photo_pdf(dir / "in.pdf", 600, 400);
    Outcome r = cli(dir, {"compress", "in.pdf", name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / name));
}

// The program reads its input (for "compress" a named pipe that gives its
// bytes once; "watch" takes regular files only), creates its temporary file
// and is interrupted while it compresses.
TEST(CompressOutput, InterruptRemovesTheTemporaryFile) {
    struct Case {
        std::vector<std::string> args;
        int signal;
        bool piped;
    } cases[] = {{{"compress", "in/a.pdf", "out/a.pdf"}, SIGINT, true}, {{"watch", "in", "out"}, SIGTERM, false}};
    for (const auto& c : cases) {
        TestFolder dir;
        fs::create_directories(dir / "in");
        fs::create_directories(dir / "out");
        // Large enough that the compression outlasts the test's look at the folder.
        write_photo_pdf(dir / (c.piped ? "a.pdf" : "in/a.pdf"), 2400, 1600);
        if (c.piped) ASSERT_EQ(::mkfifo((dir / "in/a.pdf").c_str(), 0600), 0);

        pid_t pid = start_cli(dir, c.args);
        ASSERT_GT(pid, 0);
        if (c.piped) EXPECT_TRUE(feed_pipe(dir / "in/a.pdf", read_bytes(dir / "a.pdf"), pid)) << c.args[0];
        EXPECT_TRUE(wait_for_entry(dir / "out", pid)) << c.args[0];
        ::kill(pid, c.signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.args[0] << " " << status;
        EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{}) << c.args[0];
    }
}

// Only the program's own temporaries that no running program holds go: a
// user's file stays, even one whose name has the temporaries' form.
TEST(CompressOutput, WatchWritesLongNamesAndRemovesOnlyItsStaleTemporaries) {
    TestFolder dir;
    const std::string name = std::string(251, 'w') + ".pdf";
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "out");
    write_photo_pdf(dir / "in" / name, 600, 400);
    leave_temporary(dir / "out");
    write_text(dir / "out/.quorvel-mynotes1.tmp", "the user's own notes");
    write_text(dir / "out/.quorvel-short.tmp", "not ours");
    write_text(dir / "out/notes.tmp", "not ours");
    // A temporary that a running program still holds stays.
    const std::string in_use = leave_temporary(dir / "out");
    int held = ::open((dir / "out" / in_use).c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    Outcome r = cli(dir, {"watch", "in", "out"}, 4);
    ::close(held);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> kept = {".quorvel-mynotes1.tmp", ".quorvel-short.tmp", in_use, "notes.tmp", name};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names_in(dir / "out"), kept);
    EXPECT_EQ(read_bytes(dir / "out/.quorvel-mynotes1.tmp"), "the user's own notes");
}

TEST(CompressOutput, ExistingOutputKeepsItsLinkAndPermissions) {
    TestFolder dir;
    write_photo_pdf(dir / "in.pdf", 600, 400);
    fs::create_directories(dir / "real");
    fs::create_directories(dir / "links");
    write_text(dir / "real/out.pdf", "old");
    ::chmod((dir / "real/out.pdf").c_str(), 0640);
    // A chain of relative links, each read from its own folder.
    fs::create_symlink("../real/out.pdf", dir / "links/middle.pdf");
    fs::create_symlink("links/middle.pdf", dir / "out.pdf");
    fs::create_symlink("real/new.pdf", dir / "dangling.pdf");
    write_text(dir / "plain.pdf", "old");
    ::chmod((dir / "plain.pdf").c_str(), 0600);

    for (const std::string output : {"out.pdf", "dangling.pdf", "plain.pdf"}) {
        Outcome r = cli(dir, {"compress", "in.pdf", output});
        EXPECT_EQ(r.status, 0) << output << ": " << r.err;
        EXPECT_EQ(r.out.rfind("in.pdf -> " + output + " (images ", 0), 0u) << r.out;
    }
    EXPECT_EQ(fs::read_symlink(dir / "out.pdf"), "links/middle.pdf");
    EXPECT_EQ(fs::read_symlink(dir / "links/middle.pdf"), "../real/out.pdf");
    EXPECT_EQ(fs::read_symlink(dir / "dangling.pdf"), "real/new.pdf");
    EXPECT_EQ(read_bytes(dir / "real/out.pdf").rfind("%PDF-", 0), 0u);
    EXPECT_EQ(read_bytes(dir / "real/new.pdf").rfind("%PDF-", 0), 0u);
    EXPECT_EQ(read_bytes(dir / "plain.pdf").rfind("%PDF-", 0), 0u);
    EXPECT_EQ(followed_permission_bits(dir / "real/out.pdf"), 0640u);
    EXPECT_EQ(followed_permission_bits(dir / "plain.pdf"), 0600u);
    EXPECT_EQ(names_in(dir / "real"), (std::vector<std::string>{"new.pdf", "out.pdf"}));
    EXPECT_EQ(names_in(dir / "links"), std::vector<std::string>{"middle.pdf"});
}

// While the program compresses into its temporary file, someone who may write
// into the output folder moves that file aside and puts a link to another file
// of the user's in its place: the output still goes into the file that was
// created, the link's target stays as it was, and the link is neither put in
// place of the output nor removed. The program is held still for the swap.
TEST(CompressOutput, ATemporarySwappedMeanwhileIsNeitherWrittenNorDelivered) {
    TestFolder dir;
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "out");
    // Large enough that the compression outlasts the test's look at the folder.
    write_photo_pdf(dir / "a.pdf", 2400, 1600);
    write_text(dir / "victim.txt", "the user's own file");
    ASSERT_EQ(::mkfifo((dir / "in/a.pdf").c_str(), 0600), 0);

    pid_t pid = start_cli(dir, {"compress", "in/a.pdf", "out/a.pdf"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(feed_pipe(dir / "in/a.pdf", read_bytes(dir / "a.pdf"), pid));
    ASSERT_TRUE(wait_for_entry(dir / "out", pid));
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const std::vector<std::string> temporary = names_in(dir / "out");
    ASSERT_EQ(temporary.size(), 1u);
    const fs::path link = dir / "out" / temporary[0];
    fs::rename(link, dir / "moved-aside");
    fs::create_symlink(dir / "victim.txt", link);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);

    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(read_bytes(dir / "victim.txt"), "the user's own file");
    EXPECT_EQ(read_bytes(dir / "moved-aside").rfind("%PDF-", 0), 0u);
    EXPECT_EQ(names_in(dir / "out"), temporary);
    EXPECT_TRUE(fs::is_symlink(link));
}

// A new output is as private as its input, whichever command writes it.
TEST(CompressOutput, ANewOutputIsAsPrivateAsItsInput) {
    TestFolder dir;
    write_photo_pdf(dir / "in.pdf", 600, 400);
    ::chmod((dir / "in.pdf").c_str(), 0600);
    ScopedUmask mask(022);
    const std::vector<std::vector<std::string>> commands = {
        {"compress", "in.pdf", "c.pdf"}, {"sanitize", "in.pdf", "s.pdf"}, {"number", "in.pdf", "n.pdf"},
        {"watermark", "in.pdf", "w.pdf", "Draft"}};
    for (const auto& args : commands) {
        Outcome r = cli(dir, args);
        ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
        EXPECT_EQ(permission_bits(dir / args[2]), 0600) << args[0];
    }
}
