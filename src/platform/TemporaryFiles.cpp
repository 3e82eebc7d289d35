#include "TemporaryFiles.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace quorvel {

namespace {

constexpr const char* MARK_ATTRIBUTE = "user.quorvel.temporary";

struct Marked {
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;
};

struct Marks {
    std::mutex mutex;
    std::uint64_t last = 0;
    std::map<std::uint64_t, Marked> files;
};

// Never destroyed: the program may end while work still holds marks.
Marks& marks() {
    static auto* all = new Marks();
    return *all;
}

}  // namespace

TemporaryMark::TemporaryMark(const std::filesystem::path& path, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    Marks& all = marks();
    std::lock_guard lock(all.mutex);
    ticket_ = ++all.last;
    all.files[ticket_] = Marked{path, st.st_dev, st.st_ino};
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
    for (auto& [ticket, file] : all.files) {
        struct stat st {};
        if (::lstat(file.path.c_str(), &st) == 0 && st.st_dev == file.device && st.st_ino == file.inode)
            ::unlink(file.path.c_str());
    }
    all.files.clear();
}

bool put_temporary_mark(int fd) { return ::fsetxattr(fd, MARK_ATTRIBUTE, "1", 1, 0) == 0; }

bool carries_temporary_mark(int fd) { return ::fgetxattr(fd, MARK_ATTRIBUTE, nullptr, 0) >= 0; }

void take_temporary_mark(int fd) { (void)::fremovexattr(fd, MARK_ATTRIBUTE); }

}  // namespace quorvel
