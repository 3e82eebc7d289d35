#pragma once
// A folder tree that links reach many times: `top` holds the links a and b to
// dirs/1, each dirs/N holds a and b linking to dirs/N+1, and dirs/{levels}
// holds x.pdf. Followed blindly, it holds 2^levels paths to that one file.
#include <filesystem>
#include <fstream>
#include <string>

inline std::filesystem::path make_doubly_linked_folders(const std::filesystem::path& root, int levels) {
    namespace fs = std::filesystem;
    const fs::path top = root / "top";
    fs::create_directories(top);
    for (int n = 1; n <= levels; ++n) fs::create_directories(root / "dirs" / std::to_string(n));
    for (int n = 0; n < levels; ++n) {
        const fs::path from = n == 0 ? top : root / "dirs" / std::to_string(n);
        for (const char* name : {"b", "a"})
            fs::create_directory_symlink(root / "dirs" / std::to_string(n + 1), from / name);
    }
    std::ofstream(root / "dirs" / std::to_string(levels) / "x.pdf") << "%PDF-1.4\n";
    return top;
}
