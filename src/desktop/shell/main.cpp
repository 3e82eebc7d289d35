#include "Memory.h"
#include "Startup.h"

int main(int argc, char** argv) {
    quorvel::tune_allocator_for_images();
    return quorvel::desktop::program_entry(argc, argv);
}
