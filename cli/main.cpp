// pxgconv's entry: see cli/pxgconv.h.
#include <unistd.h>

#include <iostream>

#include "cli/pxgconv.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  return cli::runPxgconv(argc, argv, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
