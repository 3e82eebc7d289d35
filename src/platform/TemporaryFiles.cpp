/*
 * Keeps one process-wide table of temporaries: a mark enters its file on construction and takes it
 * out when released, and the removal deletes whatever is still listed. One mutex guards the table
 * and the ticket counter. The extended attribute functions work on the file alone and never touch
 * the table.
 */
#include "TemporaryFiles.h"

#include <sys/xattr.h>

#include <map>
#include <mutex>

#include "FileSystem.h"

namespace quorvel {

namespace {

constexpr const char* MARK_ATTRIBUTE = "user.quorvel.temporary";

struct Marks {
    std::mutex mutex;
    std::uint64_t last = 0;
    std::map<std::uint64_t, WrittenFile> files;
};

// Never destroyed: the program may end while work still holds marks.
Marks& marks() {
    static auto* all = new Marks();
    return *all;
}

}  // namespace

TemporaryMark::TemporaryMark(const std::filesystem::path& path, int fd) {
    auto file = written_file(path, fd);
    if (!file) return;
    Marks& all = marks();
    std::lock_guard lock(all.mutex);
    // Tickets start at 1, as 0 stands for a mark that holds nothing.
    ticket_ = ++all.last;
    all.files[ticket_] = std::move(*file);
}

TemporaryMark& TemporaryMark::operator=(TemporaryMark&& other) noexcept {
    if (this != &other) {
        release();
        ticket_ = std::exchange(other.ticket_, 0);
    }
    return *this;
}

void TemporaryMark::release() {
    if (ticket_ == 0) return;
    Marks& all = marks();
    std::lock_guard lock(all.mutex);
    all.files.erase(ticket_);
    ticket_ = 0;
}

void remove_marked_temporaries() {
    Marks& all = marks();
    std::lock_guard lock(all.mutex);
    for (const auto& [ticket, file] : all.files) remove_written_file(file);
    // A mark released later then erases a ticket that is gone, which does nothing.
    all.files.clear();
}

bool put_temporary_mark(int fd) { return ::fsetxattr(fd, MARK_ATTRIBUTE, "1", 1, 0) == 0; }

bool carries_temporary_mark(int fd) { return ::fgetxattr(fd, MARK_ATTRIBUTE, nullptr, 0) >= 0; }

void take_temporary_mark(int fd) { (void)::fremovexattr(fd, MARK_ATTRIBUTE); }

}  // namespace quorvel
