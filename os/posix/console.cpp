#include "os/console.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#endif

#include <unistd.h>

#include <iostream>

#ifdef __EMSCRIPTEN__
// Node.js's word for it: emscripten's own file system calls standard error a terminal
// even when it is a pipe.
EM_JS(int, nodeStandardErrorIsTerminal, (), {
  return typeof process !== 'undefined' && process.stderr && process.stderr.isTTY ? 1 : 0;
});
#endif

namespace os {

namespace {

#ifdef __EMSCRIPTEN__
bool standardErrorIsTerminal() { return nodeStandardErrorIsTerminal() == 1; }
#else
bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }
#endif

}  // namespace

int runConsoleProgram(int argc, char** argv, ConsoleProgram program) {
  std::ios::sync_with_stdio(false);
  return program(argc, argv, std::cout, std::cerr, standardErrorIsTerminal());
}

}  // namespace os
