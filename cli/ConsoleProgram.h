#pragma once
// The console program's dispatch on its command word.
#include <string>
#include <vector>

namespace quorvel::cli {

// Writes the usage text to standard error; answers exit status 2.
int print_usage();

// Runs one command; answers the exit status: 0 success, 1 failure, 2 usage.
int cli_main(const std::vector<std::string>& args);

}  // namespace quorvel::cli
