// The start of a command-line program: its arguments in UTF-8 and its standard streams.
//
// On POSIX the arguments are main()'s as they are, and standard output and error are
// std::cout and std::cerr. On Windows the command line is taken from the system in
// UTF-16 (so that any file name works, whatever the code page) and given in UTF-8, like
// every file name the codec takes; written to a console, the output goes through the
// console's UTF-16 interface (a console shows bytes in its own code page, in which UTF-8
// comes out garbled), lines whole and no character split between two writes; redirected
// to a file or a pipe, it is the same UTF-8 bytes as on Linux (no carriage returns put in).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace os {

// A program run with its arguments (argv[0] the program), standard output and error, and
// whether standard error is a terminal (for progress lines); it returns the exit status.
using ConsoleProgram = int (*)(int argc, char** argv, std::ostream& out, std::ostream& err, bool errorsToTerminal);

// Runs `program` as described above, given main()'s `argc` and `argv` (on Windows they are
// not used: the system's UTF-16 command line is). Returns its status.
int runConsoleProgram(int argc, char** argv, ConsoleProgram program);

namespace detail {
// A Windows command line cut into its arguments by the C runtime's rules (those wmain()'s
// arguments follow): the program's name up to the next quote if it starts with one, else
// up to a space or tab; then arguments separated by spaces and tabs, where quotes group
// (and are removed), 2n backslashes before a quote give n backslashes, 2n + 1 give n and a
// literal quote, "" inside quotes gives a quote, and other backslashes are themselves.
// Shared code, so that its tests run on every system.
std::vector<std::wstring> splitCommandLine(const wchar_t* line);
}  // namespace detail

}  // namespace os
