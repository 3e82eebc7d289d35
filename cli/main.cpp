#include <iostream>
#include <new>
#include <vector>

#include "ConsoleProgram.h"
#include "HeldFile.h"
#include "OpenFiles.h"

int main(int argc, char** argv) {
    quorvel::raise_open_file_limit();
    // A PDF may come from a pipe (a shell's `<(...)`, /dev/stdin).
    quorvel::accept_pipes_as_input(true);
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        return quorvel::cli::cli_main(args);
    } catch (const std::bad_alloc&) {
        // Document work has its own budget and error; this is anything else.
        std::cerr << "Not enough memory\n" << std::flush;
        return 1;
    }
}
