/*
 * Opens an input once and reads it through the held descriptor, so its name is not looked up
 * again. open_held_file sorts what it opened by type. Regular and scratch files can be read at
 * offsets with pread, which leaves the file position alone, while an accepted pipe is drained in
 * order by read_rest_of_held_file or spill_to_scratch_file. The flag that admits pipes is shared
 * by the whole process.
 */
#include "HeldFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "FileSystem.h"

namespace quorvel {

namespace {

// Pipes are refused until the program turns this on. It is atomic because opens on other threads
// may read it meanwhile.
std::atomic<bool> pipes_accepted{false};

}  // namespace

void accept_pipes_as_input(bool accepted) { pipes_accepted = accepted; }

namespace {

// A named pipe opened before its writer would read as empty: waits until a
// writer has written or gone.
Result<void> wait_for_writer(const HeldFile& pipe) {
    // The timeout of -1 waits without limit. Poll reports a hang-up even though only POLLIN is
    // asked for, so a writer that leaves without writing ends the wait too.
    pollfd ready{pipe.fd.get(), POLLIN, 0};
    while (::poll(&ready, 1, -1) < 0)
        if (errno != EINTR) return fail(os_error_text(errno));
    return {};
}

}  // namespace

Result<std::shared_ptr<HeldFile>> open_held_file(const std::filesystem::path& path, PipeInput pipes) {
    auto file = std::make_shared<HeldFile>();
    // Never waits on the open: a named pipe without a writer opens at once.
    file->fd = FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file->fd) {
        // Saved first, because the stat below may overwrite errno.
        const int error = errno;
        // A socket never opens as a file; the look only words the refusal.
        struct stat st {};
        if (error == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            return fail("Not a regular file (a socket)");
        return fail(os_error_text(error));
    }
    struct stat st {};
    // Asks the descriptor, not the path, so the type and size belong to the file that will be
    // read.
    if (::fstat(file->fd.get(), &st) != 0) return fail(os_error_text(errno));
    if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return fail("Not a regular file (a device)");
    if (S_ISFIFO(st.st_mode)) {
        // Both the caller and the program-wide flag must allow a pipe.
        if (pipes == PipeInput::Refused || !pipes_accepted) return fail("Not a regular file (a pipe)");
        // Read as pipes are read: each read waits for data (and the first for
        // a writer; see spill_to_scratch_file), and Ctrl-C ends the wait.
        const int flags = ::fcntl(file->fd.get(), F_GETFL);
        // With O_NONBLOCK left on, a read before the writer's next bytes would fail with EAGAIN,
        // which the read loops here report as an error.
        if (flags < 0 || ::fcntl(file->fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(os_error_text(errno));
        file->seekable = false;
        return file;
    }
    if (!S_ISREG(st.st_mode)) return fail("Not a regular file");
    file->size = static_cast<std::uint64_t>(st.st_size);
    return file;
}

Result<std::shared_ptr<HeldFile>> spill_to_scratch_file(const HeldFile& pipe, std::uint64_t limit) {
    // Made before the wait, so a failure here takes nothing from the pipe.
    auto scratch = create_scratch_file();
    if (!scratch) return fail(scratch.error());
    if (auto ready = wait_for_writer(pipe); !ready) return fail(ready.error());
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(pipe.fd.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        // The bytes were added with pwrite, which does not move the position, so
        // read_rest_of_held_file on the scratch file starts at its first byte.
        if (n == 0) return scratch;
        // Tested before the piece is stored: exactly `limit` bytes pass, one more fails. The
        // default limit of 1 << 30 reads as 1024 MiB in the message.
        if ((*scratch)->size + static_cast<std::uint64_t>(n) > limit)
            return fail("A pipe may give at most " + std::to_string(limit >> 20) + " MiB");
        if (auto added = append_to_held_file(**scratch, {buffer.data(), static_cast<std::size_t>(n)}); !added)
            return fail(added.error());
    }
}

Result<std::shared_ptr<HeldFile>> open_seekable_file(const std::filesystem::path& path, PipeInput pipes) {
    auto held = open_held_file(path, pipes);
    if (!held || (*held)->seekable) return held;
    // The pipe's own descriptor closes on return, when `held` goes; the scratch file no longer
    // needs it.
    return spill_to_scratch_file(**held);
}

Result<std::shared_ptr<HeldFile>> create_scratch_file() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) return fail(os_error_text(error));
    auto file = std::make_shared<HeldFile>();
    file->fd = FileDescriptor(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!file->fd) {
        // File systems without unnamed files: a named one, removed at once.
        std::string name = (folder / "quorvel-scratch-XXXXXX").string();
        // mkostemp writes the name it chose over the X's in `name`, which is why the unlink below
        // finds the right file.
        file->fd = FileDescriptor(::mkostemp(name.data(), O_CLOEXEC));
        if (!file->fd) return fail(os_error_text(errno));
        ::unlink(name.c_str());
    }
    return file;
}

Result<std::size_t> read_held_file(const HeldFile& file, std::uint64_t offset, char* buffer, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        // The offset goes with each call, so readers of one HeldFile do not disturb each other's
        // place.
        ssize_t n = ::pread(file.fd.get(), buffer + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

Result<std::string> read_held_bytes(const HeldFile& file, std::uint64_t offset, std::size_t length) {
    std::string bytes(length, '\0');
    auto read = read_held_file(file, offset, bytes.data(), length);
    if (!read) return fail(read.error());
    // Cuts off the zero filling that was not read: 100 bytes asked at offset 950 of a 1000-byte
    // file come back as 50.
    bytes.resize(*read);
    return bytes;
}

Result<std::uint64_t> read_held_range(const HeldFile& file, std::uint64_t offset, std::uint64_t length,
                                      const std::function<Result<void>(std::string_view)>& take) {
    // At most 64 KiB are held at once: a length of 150000 arrives as 65536, 65536 and 18928 bytes.
    // A length of 0 never calls `take`.
    std::vector<char> piece(static_cast<std::size_t>(std::min<std::uint64_t>(length, 1 << 16)));
    std::uint64_t done = 0;
    while (done < length) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), length - done));
        auto n = read_held_file(file, offset + done, piece.data(), want);
        if (!n) return fail(n.error());
        if (*n == 0) break;
        // The view points into `piece`, which the next round overwrites, so `take` must copy what
        // it wants to keep.
        if (auto taken = take({piece.data(), *n}); !taken) return fail(taken.error());
        done += *n;
    }
    return done;
}

Result<std::uint64_t> append_to_held_file(HeldFile& file, std::string_view bytes) {
    const std::uint64_t start = file.size;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(file.fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(start + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    // Moves on only when all bytes are in place. After a failed append the size is unchanged and
    // the next append overwrites the partial bytes. Two appends at once would start at the same
    // offset, so callers must take turns.
    file.size = start + bytes.size();
    return start;
}

Result<std::string> read_rest_of_held_file(const HeldFile& file) {
    if (!file.seekable)
        if (auto ready = wait_for_writer(file); !ready) return fail(ready.error());
    std::string bytes;
    // Only a first guess: a pipe has size 0 here, and a file that has grown since it was opened is
    // still read to its end.
    bytes.reserve(static_cast<std::size_t>(file.size));
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(file.fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// May differ from `file.size`, which for an input stays as it was at the open.
Result<std::uint64_t> present_size(const HeldFile& file) { return size_of_descriptor(file.fd.get()); }

void count_as_memory_input(const HeldFile& file, MemoryInput kind, unsigned copy) {
    struct stat info {};
    // Device and inode identify the file whatever path led to it. If they cannot be read, nothing
    // is counted.
    if (::fstat(file.fd.get(), &info) == 0) count_memory_budget_input(kind, info.st_dev, info.st_ino, file.size, copy);
}

}  // namespace quorvel
