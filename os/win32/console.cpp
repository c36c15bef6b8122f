#include "os/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "os/win32/windows_text.h"

namespace os {

namespace {

// Text for a console, written through its UTF-16 interface: a console shows bytes in its
// own code page (OEM: 866, 437, ...), in which UTF-8 comes out garbled. Lines are written
// whole, and a character is never split between two writes.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}
  ~ConsoleBuffer() override { write(); }

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      pending_.push_back(char(c));
      if (c == '\n') write();
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* text, std::streamsize length) override {
    pending_.append(text, std::size_t(length));
    if (pending_.find('\n') != std::string::npos) write();
    return length;
  }
  int sync() override {
    write();
    return 0;
  }

 private:
  // Writes what is pending up to its last whole UTF-8 character.
  void write() {
    std::size_t whole = pending_.size();
    for (std::size_t back = 1; back <= 3 && back <= pending_.size(); ++back) {
      const unsigned char byte = static_cast<unsigned char>(pending_[pending_.size() - back]);
      if ((byte & 0xC0) != 0x80) {  // the last character's first byte
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (length > back) whole = pending_.size() - back;
        break;
      }
    }
    if (whole == 0) return;
    const std::wstring text = os::wideFromUTF8(pending_.substr(0, whole));
    DWORD written = 0;
    ::WriteConsoleW(console_, text.data(), DWORD(text.size()), &written, nullptr);
    pending_.erase(0, whole);
  }

  HANDLE console_;
  std::string pending_;
};

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

// The arguments of the process's own command line, in UTF-8. (The system's
// CommandLineToArgvW would load shell32.dll, which costs every start of the program
// megabytes under Wine and matters under a thumbnailer's memory cap.)
std::vector<std::string> commandLineArguments() {
  std::vector<std::string> arguments;
  for (const std::wstring& argument : detail::splitCommandLine(::GetCommandLineW())) {
    arguments.push_back(os::utf8FromWide(argument));
  }
  return arguments;
}

}  // namespace

int runConsoleProgram(int, char**, ConsoleProgram program) {
  std::ios::sync_with_stdio(false);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE errors = ::GetStdHandle(STD_ERROR_HANDLE);
  ConsoleBuffer consoleOutput(output);
  ConsoleBuffer consoleErrors(errors);
  std::streambuf* const outputBuffer = std::cout.rdbuf();
  std::streambuf* const errorBuffer = std::cerr.rdbuf();
  if (isConsole(output)) std::cout.rdbuf(&consoleOutput);
  if (isConsole(errors)) std::cerr.rdbuf(&consoleErrors);
  std::vector<std::string> arguments = commandLineArguments();
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int status = program(int(arguments.size()), argv.data(), std::cout, std::cerr, isConsole(errors));
  std::cout.flush();
  std::cerr.flush();
  std::cout.rdbuf(outputBuffer);
  std::cerr.rdbuf(errorBuffer);
  return status;
}

}  // namespace os
