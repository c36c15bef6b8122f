// pxgconv's entry: see cli/pxgconv.h.
#include <iostream>

#include "cli/pxgconv.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codec/windows_text.h"

// Windows hands the command line over in UTF-16; the converter takes UTF-8 like the
// codec's file names. Its output is the same bytes as on Linux (no carriage returns put
// in), and progress goes to a console only.
int wmain(int argc, wchar_t** wideArguments) {
  std::ios::sync_with_stdio(false);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(codec::utf8FromWide(wideArguments[i]));
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  DWORD mode = 0;
  const bool console = ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
  return cli::runPxgconv(argc, argv.data(), std::cout, std::cerr, console);
}
#else
#include <unistd.h>

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  return cli::runPxgconv(argc, argv, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
#endif
