/*
 * Raises the open-file limit before `program_entry` starts the program proper.
 */
#include "OpenFiles.h"
#include "Startup.h"

int main(int argc, char** argv) {
    quorvel::raise_open_file_limit();
    return quorvel::desktop::program_entry(argc, argv);
}
