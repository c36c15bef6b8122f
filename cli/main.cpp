// pxgconv's entry: see cli/pxgconv.h (and os/console.h for the arguments and streams).
#include "cli/pxgconv.h"
#include "os/console.h"

int main(int argc, char** argv) { return os::runConsoleProgram(argc, argv, cli::runPxgconv); }
