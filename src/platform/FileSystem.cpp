/*
 * Wraps POSIX file calls so that failures come back as a Result carrying the errno text. Writers
 * open a descriptor, push bytes through write_to_descriptor and close explicitly, since a close
 * can fail too. Functions that rename or remove an open output first compare the device and inode
 * of the name with those of the descriptor. Once the descriptor is closed, the numbers kept in a
 * WrittenFile serve for the same comparison.
 */
#include "FileSystem.h"

#include "HeldFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace quorvel {

std::string os_error_text(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_text(const std::error_code& error) {
    // std::filesystem reports errno values in the generic/system category on POSIX.
    return os_error_text(error.value());
}

// A write may take fewer bytes than asked: of 10 bytes the first call may take 4, then `p` moves
// on by 4 and 6 are left. Bytes written before a failure stay in the file, and an empty view
// succeeds without a call.
Result<void> write_to_descriptor(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            // An interrupted call wrote nothing, so `p` and `left` still hold.
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

namespace {

// The callers' flags decide what an existing file means: O_TRUNC empties it, O_EXCL refuses it.
// After a failed write the partial file stays at the path and the destructor closes it; otherwise
// the result of the close is the answer.
Result<void> write_with_flags(const fs::path& path, std::string_view bytes, int flags) {
    FileDescriptor f(::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0666));
    if (!f) return fail(os_error_text(errno));
    if (auto w = write_to_descriptor(f.get(), bytes); !w) return w;
    return f.close();
}

}  // namespace

Result<std::uint64_t> size_of_file(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(os_error_text(errno));
    return static_cast<std::uint64_t>(st.st_size);
}

Result<std::string> read_file(const fs::path& path) {
    auto file = open_held_file(path);
    if (!file) return fail(file.error());
    return read_rest_of_held_file(**file);
}

Result<void> write_file(const fs::path& path, std::string_view bytes) {
    return write_with_flags(path, bytes, O_CREAT | O_TRUNC);
}

Result<void> write_new_file(const fs::path& path, std::string_view bytes) {
    return write_with_flags(path, bytes, O_CREAT | O_EXCL);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor and then store its closed number
    // again.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

// Ownership passes to the caller: with -1 left behind, the destructor closes nothing.
int FileDescriptor::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

Result<void> FileDescriptor::close() {
    if (fd_ < 0) return {};
    // The number is given up before the close is judged, so the destructor cannot close it a
    // second time after a failure, when it may already belong to another file.
    if (::close(release()) != 0) return fail(os_error_text(errno));
    return {};
}

namespace {

// Answers -1 with errno untouched; open_unique_file relies on that to tell a taken name from other
// errors.
int open_new(const fs::path& path, fs::perms permissions) {
    return ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, static_cast<mode_t>(permissions & fs::perms::all));
}

// `look` is stat (links followed) or lstat (the name itself).
bool path_names_descriptor(int (*look)(const char*, struct stat*), const fs::path& path, int fd) {
    // An inode number is unique only within its device, so both must match. If either look fails,
    // the answer is false.
    struct stat named {}, open {};
    return look(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

}  // namespace

Result<FileDescriptor> create_new_file(const fs::path& path, fs::perms permissions) {
    FileDescriptor file(open_new(path, permissions));
    if (!file) return fail(os_error_text(errno));
    return file;
}

fs::perms output_permissions(const std::vector<fs::path>& inputs) {
    // Read and write only: an input marked executable (as files on some
    // foreign file systems all are) gives no executable document.
    fs::perms common = fs::perms(0666);
    // Each input can only take bits away: 0644 and 0600 give 0600, and a lone 0755 gives 0644.
    // With no inputs the result stays 0666.
    for (const auto& input : inputs) {
        struct stat st {};
        if (::stat(input.c_str(), &st) != 0) return fs::perms::owner_read | fs::perms::owner_write;
        common &= static_cast<fs::perms>(st.st_mode) & fs::perms::all;
    }
    return common;
}

bool names_open_file(const fs::path& path, int fd) { return path_names_descriptor(::lstat, path, fd); }

Result<void> check_names_open_file(const fs::path& path, int fd) {
    if (!names_open_file(path, fd)) return fail("The file being written was replaced by another file");
    return {};
}

// When the check or the rename fails, `file` is still open and stays with the caller.
Result<void> move_open_file(const fs::path& from, FileDescriptor& file, const fs::path& to, bool replace) {
    if (auto ours = check_names_open_file(from, file.get()); !ours) return ours;
    if (auto moved = replace ? rename_replacing(from, to) : rename_no_replace(from, to); !moved) return moved;
    // Must be asked before the close, after which file.get() is -1 and matches nothing.
    const bool placed = names_open_file(to, file.get());
    if (auto closed = file.close(); !closed) {
        // Only a name seen to hold our file is removed. A file that the rename replaced does not
        // come back.
        if (placed) ::unlink(to.c_str());
        return closed;
    }
    return {};
}

void remove_open_file(const fs::path& path, int fd) {
    if (names_open_file(path, fd)) ::unlink(path.c_str());
}

Result<WrittenFile> written_file(const fs::path& path, int fd) {
    struct stat open {};
    if (::fstat(fd, &open) != 0) return fail(os_error_text(errno));
    return WrittenFile{path, static_cast<std::uint64_t>(open.st_dev), static_cast<std::uint64_t>(open.st_ino)};
}

void remove_written_file(const WrittenFile& file) {
    struct stat named {};
    if (::lstat(file.path.c_str(), &named) == 0 && named.st_dev == file.device && named.st_ino == file.inode)
        ::unlink(file.path.c_str());
}

Result<FileDescriptor> open_written_file(const WrittenFile& file) {
    // O_NOFOLLOW makes a link at the name fail to open, and O_NONBLOCK keeps a pipe without a
    // writer from blocking. The checks below then examine the descriptor, not the name, so they
    // concern the very file that is handed out.
    FileDescriptor fd(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return fail(os_error_text(errno));
    struct stat open {};
    if (::fstat(fd.get(), &open) != 0) return fail(os_error_text(errno));
    // A number freed by a removal may come back on whatever is made there next.
    if (!S_ISREG(open.st_mode) || open.st_dev != file.device || open.st_ino != file.inode)
        return fail("The file written was replaced by another file");
    return fd;
}

Result<std::uint64_t> size_of_descriptor(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(os_error_text(errno));
    return static_cast<std::uint64_t>(st.st_size);
}

Result<void> truncate_descriptor(int fd) {
    // Truncating does not move the offset: after 500 written bytes the next write would start at
    // 500 and leave zeros before it, hence the seek.
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return fail(os_error_text(errno));
    return {};
}

Result<void> copy_descriptor_into(int from_fd, int to_fd) {
    // Rewinding the source comes first, so a source that cannot seek fails while the target still
    // has its contents.
    if (::lseek(from_fd, 0, SEEK_SET) != 0) return fail(os_error_text(errno));
    if (auto emptied = truncate_descriptor(to_fd); !emptied) return emptied;
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(from_fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        if (n == 0) return {};
        if (auto written = write_to_descriptor(to_fd, {buffer, static_cast<std::size_t>(n)}); !written) return written;
    }
}

Result<void> make_directories(const fs::path& path) {
    std::error_code ec;
    // Folders that already exist are no error, so calling this again succeeds.
    fs::create_directories(path, ec);
    if (ec) return fail(os_error_text(ec));
    return {};
}

Result<void> remove_file(const fs::path& path) {
    if (::unlink(path.c_str()) != 0) return fail(os_error_text(errno));
    return {};
}

Result<void> rename_replacing(const fs::path& from, const fs::path& to) {
    // Works within one file system only; across two, rename fails with EXDEV and nothing is moved.
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(os_error_text(errno));
    return {};
}

Result<void> rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int err = errno;
    // Only these three errors lead to the hard link below. Others, such as EEXIST for a taken
    // target, go to the caller. `err` keeps the value apart from later calls that set errno.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return fail(os_error_text(err));
    // The file system lacks the flag: a hard link fails on an existing target too.
    if (::link(from.c_str(), to.c_str()) != 0) return fail(os_error_text(errno));
    ::unlink(from.c_str());
    return {};
}

Result<OpenFile> open_unique_file(const fs::path& folder, const std::string& prefix, const std::string& suffix,
                                  fs::perms permissions) {
    // One generator for each thread, seeded at its first use, so callers share no state and need
    // no lock.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        // `sizeof alphabet` is 37 with the closing zero byte; less 1 it gives the 36 usable
        // characters, so no zero byte gets into a name.
        for (int i = 0; i < 8; ++i) name += alphabet[random() % (sizeof alphabet - 1)];
        name += suffix;
        fs::path candidate = folder.empty() ? fs::path(name) : folder / name;
        int fd = open_new(candidate, permissions);
        if (fd >= 0) return OpenFile{std::move(candidate), fd};
        // Only a taken name is worth another try; a missing folder or a refused permission would
        // fail the same way each time.
        if (errno != EEXIST) return fail(os_error_text(errno));
    }
    return fail(os_error_text(EEXIST));
}

// The file stays on disk after the close, so its name remains taken until the caller uses or
// removes it.
Result<fs::path> create_unique_file(const fs::path& folder, const std::string& prefix, const std::string& suffix) {
    auto file = open_unique_file(folder, prefix, suffix);
    if (!file) return fail(file.error());
    ::close(file->fd);
    return std::move(file->path);
}

bool name_taken(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool same_file(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // Reached when at least one path cannot be examined, as with an output not made yet. The
    // existing part is resolved and the rest normalised as text, so "/d/./a.pdf" and "/d/a.pdf"
    // agree. An error on either side counts as different.
    std::error_code ea, eb;
    auto ca = fs::weakly_canonical(a, ea);
    auto cb = fs::weakly_canonical(b, eb);
    return !ea && !eb && ca == cb;
}

bool same_file(const fs::path& path, int fd) { return path_names_descriptor(::stat, path, fd); }

// Decodes one sequence at a time and copies it only when it is well formed. The result may outgrow
// the reserved size, since one bad byte becomes three.
std::string valid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned char c = p[i];
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            // The lead byte gives the length and the top bits: C3 A9 starts with 3, and the loop
            // below makes (3 << 6) | 0x29 = U+00E9.
            len = 2, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07;
        }
        // `len` is still 0 for a stray continuation byte or a lead byte from F8 up. The bound
        // catches a sequence cut off by the end, so the loop never reads past the input.
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (ok) {
            // The least code point that needs each length. C0 80 decodes to 0, below 0x80, and is
            // refused as overlong; surrogates and values past U+10FFFF are refused too.
            static constexpr std::uint32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= min_for_len[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Moves one byte only, so valid text right after a broken sequence survives: E2 82 41
            // becomes two U+FFFD and "A".
            ++i;
        }
    }
    return out;
}

std::string display_path(const fs::path& path) { return valid_utf8(path.native()); }

}  // namespace quorvel
