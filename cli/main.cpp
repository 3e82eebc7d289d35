#include <vector>

#include "ConsoleProgram.h"
#include "Memory.h"

int main(int argc, char** argv) {
    quorvel::tune_allocator_for_images();
    std::vector<std::string> args(argv + 1, argv + argc);
    return quorvel::cli::cli_main(args);
}
