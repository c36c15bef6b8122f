// The web page's console program, run by Node.js (the tests) or by the page itself.
#include <emscripten/emscripten.h>

#include <iostream>

#include "os/console.h"

// Node.js's word for it: emscripten's own file system calls standard error a terminal
// even when it is a pipe.
EM_JS(int, nodeStandardErrorIsTerminal, (), {
  return typeof process !== 'undefined' && process.stderr && process.stderr.isTTY ? 1 : 0;
});

namespace os {

int runConsoleProgram(int argc, char** argv, ConsoleProgram program) {
  std::ios::sync_with_stdio(false);
  return program(argc, argv, std::cout, std::cerr, nodeStandardErrorIsTerminal() == 1);
}

}  // namespace os
