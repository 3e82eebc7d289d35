#pragma once
// Temporary files the program created to become an output or go. Work that
// still runs when the program must end at once (its window was closed and the
// wait for running work is over) would leave them behind, where the next run
// would find their names taken; they are removed on the way out instead.
#include <cstdint>
#include <filesystem>
#include <utility>

namespace quorvel {

// Marks the file open as `fd` under `path` as a temporary while the mark lives.
class TemporaryMark {
  public:
    TemporaryMark() = default;
    TemporaryMark(const std::filesystem::path& path, int fd);
    TemporaryMark(TemporaryMark&& other) noexcept : ticket_(std::exchange(other.ticket_, 0)) {}
    TemporaryMark& operator=(TemporaryMark&& other) noexcept;
    TemporaryMark(const TemporaryMark&) = delete;
    TemporaryMark& operator=(const TemporaryMark&) = delete;
    ~TemporaryMark() { release(); }

  private:
    void release();
    std::uint64_t ticket_ = 0;
};

// Removes every marked temporary whose name still holds the file that was
// marked: a file moved into place, or put there by someone else, stays.
void remove_marked_temporaries();

// A mark on the file itself, which outlives the process, unlike TemporaryMark:
// a later run tells a temporary that a run ended by force left behind from a
// user's file of the same name by it. Setting or taking it needs the file's
// write bit; a file system that keeps no extended attributes keeps no mark,
// and its files are then never taken for temporaries.
bool put_temporary_mark(int fd);
bool carries_temporary_mark(int fd);
void take_temporary_mark(int fd);

}  // namespace quorvel
