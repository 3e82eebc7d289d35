#include <vector>

#include "ConsoleProgram.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return quorvel::cli::cli_main(args);
}
