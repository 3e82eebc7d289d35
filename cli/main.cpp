#include <vector>

#include "ConsoleProgram.h"
#include "Memory.h"
#include "OpenFiles.h"

int main(int argc, char** argv) {
    quorvel::tune_allocator_for_images();
    quorvel::raise_open_file_limit();
    std::vector<std::string> args(argv + 1, argv + argc);
    return quorvel::cli::cli_main(args);
}
