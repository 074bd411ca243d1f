/*
 * Writes the parse exit's two texts to their streams, standard output before standard error.
 */
#include "cli/parser_texts.hpp"

#include <iostream>

namespace zelvo::cli {

void print_parser_texts(const ParseExit& exit) {
  std::cout << exit.out << std::flush;
  std::cerr << exit.err << std::flush;
}

}  // namespace zelvo::cli
