#include "Startup.h"

int main(int argc, char** argv) { return quorvel::desktop::program_entry(argc, argv); }
