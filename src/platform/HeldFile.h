#pragma once
// Files held open while they are read: what is read stays the file that was
// opened, whatever happens to its name meanwhile.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "FileSystem.h"
#include "MemoryBudget.h"
#include "Result.h"

namespace quorvel {

struct HeldFile {
    FileDescriptor fd;
    std::uint64_t size = 0;  // when opened; a scratch file's size grows as it is written
    // False for a pipe: it reads only once, from the start on.
    bool seekable = true;
};

// Inputs are regular files. A device never ends (/dev/zero) or blocks its
// reader (a terminal), and a named pipe blocks whoever opens it until someone
// writes: both are refused, without waiting, by what they turn out to be once
// open. The console program may also read a pipe (a shell's `<(...)` or
// /dev/stdin), waiting for its writer as any reader of a pipe does.
void accept_pipes_as_input(bool accepted);

// Whether an open takes a pipe: as the program does, or never, for work that
// must not wait on one (the entries of a watched folder).
enum class PipeInput { AsTheProgramTakes, Refused };

// Opens an existing file for reading; a folder is refused, and so is anything
// else that is not a regular file (but a pipe where pipes are accepted).
Result<std::shared_ptr<HeldFile>> open_held_file(const std::filesystem::path& path,
                                                 PipeInput pipes = PipeInput::AsTheProgramTakes);

// The most a pipe may give: its bytes wait in a scratch file on disk.
inline constexpr std::uint64_t MAX_PIPE_INPUT_BYTES = 1ull << 30;
// What a pipe gives, from where it stands to its end, in a scratch file of its
// own (seekable); fails past `limit` bytes.
Result<std::shared_ptr<HeldFile>> spill_to_scratch_file(const HeldFile& pipe,
                                                        std::uint64_t limit = MAX_PIPE_INPUT_BYTES);
// Opens as open_held_file does, and takes a pipe, which can be read only once
// and in order, whole into a scratch file: the file answered can be read
// anywhere, and its size is known.
Result<std::shared_ptr<HeldFile>> open_seekable_file(const std::filesystem::path& path,
                                                     PipeInput pipes = PipeInput::AsTheProgramTakes);
// An empty file of no name in the system's temporary folder, readable and
// writable, gone once it is closed.
Result<std::shared_ptr<HeldFile>> create_scratch_file();

// Reads up to `length` bytes from `offset`; fewer only at the end of the file.
Result<std::size_t> read_held_file(const HeldFile& file, std::uint64_t offset, char* buffer, std::size_t length);
// The same into a string made at that size (no growing, no copy); shorter only
// at the end of the file.
Result<std::string> read_held_bytes(const HeldFile& file, std::uint64_t offset, std::size_t length);
// Hands `length` bytes from `offset` to `take`, a piece at a time, stopping
// early at the end of the file or at the first error `take` answers; the
// number of bytes handed over.
Result<std::uint64_t> read_held_range(const HeldFile& file, std::uint64_t offset, std::uint64_t length,
                                      const std::function<Result<void>(std::string_view)>& take);
// Writes `bytes` at the end of a scratch file; the offset where they start.
Result<std::uint64_t> append_to_held_file(HeldFile& file, std::string_view bytes);
// Everything left to read, from where the file stands.
Result<std::string> read_rest_of_held_file(const HeldFile& file);
// The file's size on disk now.
Result<std::uint64_t> present_size(const HeldFile& file);

// The work of this thread reads `file` as its input: its memory budget grows
// with the file's size, once for the file however often it is opened one
// after another, and once more for each further `copy` held at once.
void count_as_memory_input(const HeldFile& file, MemoryInput kind, unsigned copy = 0);

}  // namespace quorvel
