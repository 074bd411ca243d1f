#include "cli/entry.hpp"

int main(int argc, char** argv) { return zelvo::cli::program_main(argc, argv); }
