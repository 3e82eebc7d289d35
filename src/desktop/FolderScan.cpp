#include "FolderScan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "FileSystem.h"
#include "PdfFileName.h"
#include "UnicodeText.h"

namespace quorvel::desktop {

namespace fs = std::filesystem;

namespace {

struct Directory {
    DIR* handle;
    ~Directory() {
        if (handle) ::closedir(handle);
    }
};

// The folders on the current path of the walk, by device and inode.
using WalkPath = std::vector<std::pair<dev_t, ino_t>>;

Result<void> collect_pdf_files(const fs::path& folder, const fs::path& relative, bool recursive,
                               std::vector<ScannedPdf>& entries, WalkPath& walk_path) {
    Directory directory{::opendir(folder.c_str())};
    if (!directory.handle) return fail(os_error_text(errno));
    struct stat folder_info {};
    if (::fstat(::dirfd(directory.handle), &folder_info) != 0) return fail(os_error_text(errno));
    const std::pair<dev_t, ino_t> identity{folder_info.st_dev, folder_info.st_ino};
    if (std::ranges::find(walk_path, identity) != walk_path.end()) return {};
    walk_path.push_back(identity);

    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(directory.handle);
        if (!entry) {
            if (errno != 0) return fail(os_error_text(errno));
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const fs::path path = folder / name;
        struct stat info {};
        const bool known = ::stat(path.c_str(), &info) == 0;
        if (recursive && known && S_ISDIR(info.st_mode)) {
            if (auto walked = collect_pdf_files(path, relative / name, recursive, entries, walk_path); !walked)
                return walked;
            continue;
        }
        if (known && S_ISREG(info.st_mode) && has_pdf_extension(name))
            entries.push_back({display_path(path), display_path(relative / name), static_cast<std::uint64_t>(info.st_size)});
    }
    walk_path.pop_back();
    return {};
}

}  // namespace

Result<std::vector<ScannedPdf>> scan_pdf_folder(const std::string& path, bool recursive) {
    std::vector<ScannedPdf> entries;
    WalkPath walk_path;
    if (auto walked = collect_pdf_files(path, fs::path(), recursive, entries, walk_path); !walked)
        return fail(walked.error());
    std::ranges::stable_sort(entries, relative_path_less);
    return entries;
}

bool relative_path_less(const ScannedPdf& a, const ScannedPdf& b) {
    // std::string compares its chars as unsigned bytes (char_traits<char>::lt).
    return unicode_lower(a.relativePath) < unicode_lower(b.relativePath);
}

Json serialize_scanned_pdf(const ScannedPdf& entry) {
    Json json = Json::object();
    json["path"] = entry.path;
    json["relativePath"] = entry.relativePath;
    json["size"] = entry.size;
    return json;
}

}  // namespace quorvel::desktop
