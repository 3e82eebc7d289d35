#include "FolderScan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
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

// Every folder walked so far, by device and inode: a folder that links reach
// by several paths is walked once, under the first of them, so folders that
// link to one another many times cannot multiply the walk (nor loop).
using WalkedFolders = std::set<std::pair<dev_t, ino_t>>;

// The folder's entry names in the order of the final list (lower-cased, then
// byte for byte), so that the path that reaches a linked folder first does not
// depend on the file system's listing order. A folder walked already has
// nothing new to list. The listing is closed before any subfolder is opened.
Result<std::vector<std::string>> list_new_folder(const fs::path& folder, WalkedFolders& walked) {
    Directory directory{::opendir(folder.c_str())};
    if (!directory.handle) return fail(os_error_text(errno));
    struct stat folder_info {};
    if (::fstat(::dirfd(directory.handle), &folder_info) != 0) return fail(os_error_text(errno));
    if (!walked.insert({folder_info.st_dev, folder_info.st_ino}).second) return std::vector<std::string>{};
    std::vector<std::pair<std::string, std::string>> keyed;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(directory.handle);
        if (!entry) {
            if (errno != 0) return fail(os_error_text(errno));
            break;
        }
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        keyed.emplace_back(unicode_lower(name), std::move(name));
    }
    std::ranges::sort(keyed);
    std::vector<std::string> names;
    names.reserve(keyed.size());
    for (auto& entry : keyed) names.push_back(std::move(entry.second));
    return names;
}

Result<void> collect_pdf_files(const fs::path& folder, const fs::path& relative, bool recursive,
                               std::vector<ScannedPdf>& entries, WalkedFolders& walked) {
    auto names = list_new_folder(folder, walked);
    if (!names) return fail(names.error());
    for (const std::string& name : *names) {
        const fs::path path = folder / name;
        struct stat info {};
        const bool known = ::stat(path.c_str(), &info) == 0;
        if (recursive && known && S_ISDIR(info.st_mode)) {
            if (walked.contains({info.st_dev, info.st_ino})) continue;
            if (auto collected = collect_pdf_files(path, relative / name, recursive, entries, walked); !collected)
                return collected;
            continue;
        }
        if (known && S_ISREG(info.st_mode) && has_pdf_extension(name))
            entries.push_back({display_path(path), display_path(relative / name), static_cast<std::uint64_t>(info.st_size)});
    }
    return {};
}

}  // namespace

Result<std::vector<ScannedPdf>> scan_pdf_folder(const std::string& path, bool recursive) {
    std::vector<ScannedPdf> entries;
    WalkedFolders walked;
    if (auto collected = collect_pdf_files(path, fs::path(), recursive, entries, walked); !collected)
        return fail(collected.error());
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
