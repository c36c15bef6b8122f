/*
 * Runs a program on the standard streams, telling it whether stderr is a terminal.
 */
#include "os/console.h"

#include <unistd.h>

#include <iostream>

namespace os {

int runConsoleProgram(int argc, char** argv, ConsoleProgram program) {
  std::ios::sync_with_stdio(false);
  return program(argc, argv, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}

}  // namespace os
