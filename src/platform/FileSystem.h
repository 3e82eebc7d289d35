#pragma once
// The file-system calls the programs make, each failing with the system's own
// description of the error: "<message> (os error <errno>)".
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Result.h"

namespace quorvel {

namespace fs = std::filesystem;

std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);

Result<std::uint64_t> size_of_file(const fs::path& path);
Result<std::string> read_file(const fs::path& path);
// Writes every byte to an open file descriptor, retrying short writes.
Result<void> write_to_descriptor(int fd, std::string_view bytes);
// Empties the file open as `fd` and moves to its start.
Result<void> truncate_descriptor(int fd);

// Owns an open descriptor and closes it when it goes.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    // Closes now and reports what the close reports (a delayed write error).
    Result<void> close();

  private:
    int fd_ = -1;
};

// Creates the file only when nothing exists at the path (a link there counts
// too and is never followed), open for reading and writing. `permissions`
// are reduced by the umask as usual.
Result<FileDescriptor> create_new_file(const fs::path& path, fs::perms permissions);
// The read and write bits for a file made from `inputs`: only what every input
// grants, so that an output is never more readable than its most private
// input; owner read and write alone when an input cannot be examined.
fs::perms output_permissions(const std::vector<fs::path>& inputs);
// True while `path` itself (not a link's target) names the file open as `fd`.
bool names_open_file(const fs::path& path, int fd);
// Fails unless `path` still names the file open as `fd`: whoever may write
// into its folder could have put another file or a link in its place.
Result<void> check_names_open_file(const fs::path& path, int fd);
// Renames `from` to `to` (replacing a file there or not) and closes `file`,
// the file that `from` must still name: a rename moves whatever the name
// holds, and replaces a link at `to`, never the link's target. When the close
// reports a delayed write error, the file is taken away from `to` again.
Result<void> move_open_file(const fs::path& from, FileDescriptor& file, const fs::path& to, bool replace);
// Removes `path` only while it names the file open as `fd`.
void remove_open_file(const fs::path& path, int fd);
// A file written under `path`, known by its device and inode after it was
// closed: whoever may write into its folder could move another file over it.
struct WrittenFile {
    fs::path path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};
// The file open as `fd`, under `path`.
Result<WrittenFile> written_file(const fs::path& path, int fd);
// Removes the file only while its name itself (not a link's target) still
// holds it.
void remove_written_file(const WrittenFile& file);
// Opens the file for reading while its name itself still holds it; fails
// when the name is gone or holds another file or a link. Never waits: a pipe
// put in its place opens at once and is refused.
Result<FileDescriptor> open_written_file(const WrittenFile& file);
Result<std::uint64_t> size_of_descriptor(int fd);
// Makes the open file `to_fd` a byte-for-byte copy of the whole file open as
// `from_fd`.
Result<void> copy_descriptor_into(int from_fd, int to_fd);

// Creates or truncates the file.
Result<void> write_file(const fs::path& path, std::string_view bytes);
// Creates the file only when nothing exists at the path yet.
Result<void> write_new_file(const fs::path& path, std::string_view bytes);
Result<void> make_directories(const fs::path& path);
Result<void> remove_file(const fs::path& path);
// Moves `from` to `to`, replacing whatever file is there.
Result<void> rename_replacing(const fs::path& from, const fs::path& to);
// Moves `from` to `to` only when nothing exists at `to`; never replaces a file
// that appeared meanwhile.
Result<void> rename_no_replace(const fs::path& from, const fs::path& to);

// A temporary file created exclusively in `folder`, its name starting with
// `prefix` and ending with `suffix`; the file is empty and closed.
Result<fs::path> create_unique_file(const fs::path& folder, const std::string& prefix, const std::string& suffix);

// As create_unique_file, but left open for reading and writing, with the
// given permission bits (reduced by the umask); the caller closes `fd`.
struct OpenFile {
    fs::path path;
    int fd = -1;
};
Result<OpenFile> open_unique_file(const fs::path& folder, const std::string& prefix, const std::string& suffix,
                                  fs::perms permissions = fs::perms(0666));

// True when anything is at the path, the link itself when it is one: a link
// whose target is gone still holds its name. Output names are tested with it.
bool name_taken(const fs::path& path);

// True when both paths name one existing file (same device and inode, or the
// same canonical path).
bool same_file(const fs::path& a, const fs::path& b);
// True when `path`, links followed, names the file open as `fd`.
bool same_file(const fs::path& path, int fd);

// A path as UTF-8 text, with anything that is not valid UTF-8 shown as U+FFFD.
std::string display_path(const fs::path& path);
std::string valid_utf8(std::string_view bytes);

}  // namespace quorvel
