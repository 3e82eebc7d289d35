#pragma once
// Permission bits in tests: a umask set for one test, and the bits of a file.
#include <sys/stat.h>

#include <filesystem>

class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t previous_;
};

// The rwx bits of the file itself (a link is not followed); -1 when nothing is there.
inline int permission_bits(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 0777);
}

// The cases every writer of outputs is held to: the input's bits, reduced by the umask.
struct PermissionCase {
    mode_t input;
    mode_t umask;
    mode_t output;
};
inline constexpr PermissionCase PERMISSION_CASES[] = {
    {0600, 022, 0600},  // a private input gives a private output
    {0640, 022, 0640},
    {0666, 022, 0644},  // never more than the umask lets through
    {0644, 077, 0600},
    {0755, 022, 0644},  // an executable input gives no executable output
};
