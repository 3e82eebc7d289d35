#pragma once
// The arguments of a bench that runs the console program: --program PATH (the
// one built here unless given, e.g. an older build for comparison),
// --no-batch (no cancelled batch at the end) and the folder that keeps its
// generated files.
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>

namespace quorvel::bench {

struct BenchArguments {
    std::string program = QUORVEL_CLI;
    std::filesystem::path folder;
    bool batch = true;
};

// Offered each argument before the common ones, with the one after it (null
// at the end): answers how many it took, 0 when it is none of the bench's own.
using OwnArguments = std::function<int(const std::string& arg, const char* next)>;

// The names of a comma-separated list (the rows that `--only` names).
inline std::set<std::string> comma_list(const char* text) {
    std::set<std::string> names;
    std::stringstream list(text);
    for (std::string name; std::getline(list, name, ',');) names.insert(name);
    return names;
}

// The folder is `name` in the temporary folder unless given; it is made.
inline BenchArguments bench_arguments(int argc, char** argv, const char* name, const OwnArguments& own = {}) {
    BenchArguments arguments;
    arguments.folder = std::filesystem::temp_directory_path() / name;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (const int taken = own ? own(arg, next) : 0) i += taken - 1;
        else if (arg == "--program" && next) arguments.program = argv[++i];
        else if (arg == "--no-batch") arguments.batch = false;
        else arguments.folder = arg;
    }
    std::filesystem::create_directories(arguments.folder);
    return arguments;
}

}  // namespace quorvel::bench
