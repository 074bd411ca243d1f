#include "cli/entry.hpp"

#include <iostream>

#include "common/errors.hpp"

namespace zelvo::cli {

int program_main(int, char**) {
  try {
    throw NotAvailable("ingest");
  } catch (const std::exception& error) {
    std::cerr << "Error: " << render_error(error) << '\n';
    return 1;
  }
}

}  // namespace zelvo::cli
