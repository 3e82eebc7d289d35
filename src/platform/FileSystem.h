#pragma once
// The file-system calls the programs make, each failing with the system's own
// description of the error: "<message> (os error <errno>)".
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "Result.h"

namespace quorvel {

namespace fs = std::filesystem;

std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);

Result<std::uint64_t> size_of_file(const fs::path& path);
Result<std::string> read_file(const fs::path& path);
// Writes every byte to an open file descriptor, retrying short writes.
Result<void> write_to_descriptor(int fd, std::string_view bytes);
// Creates or truncates the file.
Result<void> write_file(const fs::path& path, std::string_view bytes);
// Creates the file only when nothing exists at the path yet.
Result<void> write_new_file(const fs::path& path, std::string_view bytes);
// Replaces `to` with a byte-for-byte copy of `from`.
Result<void> copy_file_over(const fs::path& from, const fs::path& to);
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

// As create_unique_file, but left open for writing; the caller closes `fd`.
struct OpenFile {
    fs::path path;
    int fd = -1;
};
Result<OpenFile> open_unique_file(const fs::path& folder, const std::string& prefix, const std::string& suffix);

// True when anything is at the path, the link itself when it is one: a link
// whose target is gone still holds its name. Output names are tested with it.
bool name_taken(const fs::path& path);

// True when both paths name one existing file (same device and inode, or the
// same canonical path).
bool same_file(const fs::path& a, const fs::path& b);

// A path as UTF-8 text, with anything that is not valid UTF-8 shown as U+FFFD.
std::string display_path(const fs::path& path);
std::string valid_utf8(std::string_view bytes);

}  // namespace quorvel
