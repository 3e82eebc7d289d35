#pragma once
// The PDFs a bench reads: each file given, and every PDF below each folder
// given, in name order.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::bench {

inline void add_pdf_inputs(const std::filesystem::path& given, std::vector<std::filesystem::path>& inputs) {
    namespace fs = std::filesystem;
    if (!fs::is_directory(given)) {
        inputs.push_back(given);
        return;
    }
    for (const auto& entry : fs::recursive_directory_iterator(given, fs::directory_options::skip_permission_denied))
        if (entry.is_regular_file() && entry.path().extension() == ".pdf") inputs.push_back(entry.path());
}

inline std::vector<std::filesystem::path> pdf_inputs(int argc, char** argv) {
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) add_pdf_inputs(argv[i], inputs);
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

}  // namespace quorvel::bench
