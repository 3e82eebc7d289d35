/*
 * Checks how input is opened and held: a pipe is copied to disk up to a limit, and a path opens
 * only if it names something acceptable. The first test has spill_to_scratch_file read a Pipe
 * while that object's thread writes, then reads the copy back. The second offers a named pipe, a
 * socket and devices with pipe input switched off, then on. The SIGPIPE action and the pipe switch
 * outlast a single call, so each test sets its own back at the end.
 */
#include "HeldFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "BoundSocket.h"
#include "Document.h"
#include "PdfFactory.h"
#include "TestFolder.h"

using namespace quorvel;
using namespace quorvel::test;
namespace fs = std::filesystem;

namespace {

// A pipe whose writer gives `bytes`, or writes without end while `bytes` is
// empty, until its reader goes.
struct Pipe {
    explicit Pipe(std::string bytes) {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        reader.fd = FileDescriptor(ends[0]);
        reader.seekable = false;
        // The thread owns the write end and closes it when done, which is how the reader of a
        // finite pipe meets the end of its input.
        writer = std::thread([fd = ends[1], bytes = std::move(bytes)] {
            const std::string endless(1 << 16, 'x');
            const std::string& chunk = bytes.empty() ? endless : bytes;
            do {
                // With SIGPIPE ignored, a write to a pipe without a reader returns -1, and that is
                // the only way out of the endless loop.
                if (::write(fd, chunk.data(), chunk.size()) < 0) break;
            } while (bytes.empty());
            ::close(fd);
        });
    }
    // The read end must close before the join: an endless writer blocked on a full pipe would
    // otherwise never return.
    ~Pipe() {
        reader.fd = FileDescriptor();  // the writer finds no reader and stops
        writer.join();
    }
    HeldFile reader;
    std::thread writer;
};

// A success gives an empty string, so a file that opens against expectation shows up as a mismatch
// with the refusal text.
template <typename T>
std::string error_of(const Result<T>& result) {
    return result ? std::string() : result.error();
}

}  // namespace

TEST(HeldFile, APipeIsTakenOnDiskUpToItsLimit) {
    // The endless writer is still writing when its reader closes, and the default action of
    // SIGPIPE would end the whole test program.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    {
        Pipe endless("");
        auto spilled = spill_to_scratch_file(endless.reader, 1u << 20);
        ASSERT_FALSE(spilled);
        EXPECT_EQ(spilled.error(), "A pipe may give at most 1 MiB");
    }
    {
        Pipe some(std::string(100000, 'y'));
        auto spilled = spill_to_scratch_file(some.reader, 1u << 20);
        ASSERT_TRUE(spilled) << spilled.error();
        EXPECT_EQ((*spilled)->size, 100000u);
        EXPECT_TRUE((*spilled)->seekable);
        char last = 0;
        // Offset 99999 is the last of the 100000 bytes; value_or(0) turns a failed read into a
        // count that cannot equal 1.
        EXPECT_EQ(read_held_file(**spilled, 99999, &last, 1).value_or(0), 1u);
        EXPECT_EQ(last, 'y');
    }
    // Both Pipe objects have left their blocks and joined their threads, so no write can raise the
    // signal any more.
    std::signal(SIGPIPE, previous);
}

// Named pipes are refused unless the program takes pipes (the console
// program does) and the open does not refuse them; devices and sockets
// always. No open waits for a writer.
TEST(HeldFile, OnlyRegularFilesAndAcceptedPipesOpen) {
    TestFolder dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    BoundSocket socket(dir / "socket");
    ASSERT_TRUE(socket.bound());
    EXPECT_EQ(error_of(open_held_file(dir / "pipe")), "Not a regular file (a pipe)");
    EXPECT_EQ(error_of(open_held_file("/dev/zero")), "Not a regular file (a device)");
    EXPECT_EQ(error_of(open_held_file(dir / "socket")), "Not a regular file (a socket)");
    // load_document puts its own error code in front of the text that the open gives.
    EXPECT_EQ(error_of(load_document("/dev/null")), "invalid_pdf|Not a regular file (a device)");
    accept_pipes_as_input(true);
    auto pipe = open_held_file(dir / "pipe");
    // Pipes are accepted at this point, so the refusal can come only from the argument of this
    // call.
    EXPECT_EQ(error_of(open_held_file(dir / "pipe", PipeInput::Refused)), "Not a regular file (a pipe)");
    EXPECT_EQ(error_of(load_document(dir / "pipe", PipeInput::Refused)), "invalid_pdf|Not a regular file (a pipe)");
    EXPECT_EQ(error_of(open_held_file("/dev/zero")), "Not a regular file (a device)");
    EXPECT_EQ(error_of(open_held_file(dir / "socket")), "Not a regular file (a socket)");
    accept_pipes_as_input(false);
    // Asserted after the switch is off again: a failure leaves the test here and must not leave
    // pipes accepted for later tests.
    ASSERT_TRUE(pipe) << pipe.error();
    EXPECT_FALSE((*pipe)->seekable);
}
