/*
 * Cuts a command line in one forward pass of a single pointer: the program's name by its own rule,
 * then each argument with its quote state starting anew.
 */
#include "os/console.h"

namespace os::detail {

namespace {

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> splitCommandLine(const wchar_t* line) {
  std::vector<std::wstring> arguments;
  const wchar_t* at = line;
  std::wstring argument;
  // The program's name: backslashes are themselves in it.
  if (*at == L'"') {
    for (++at; *at != L'\0' && *at != L'"'; ++at) argument += *at;
    if (*at == L'"') ++at;
  } else {
    for (; *at != L'\0' && !isBlank(*at); ++at) argument += *at;
  }
  arguments.push_back(argument);
  for (;;) {
    while (isBlank(*at)) ++at;
    if (*at == L'\0') break;
    argument.clear();
    bool quoted = false;
    for (;;) {
      std::size_t backslashes = 0;
      for (; *at == L'\\'; ++at) ++backslashes;
      if (*at == L'"') {
        argument.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1) {
          // An odd count makes the quote literal: three backslashes and a quote give one backslash
          // and a quote.
          argument += L'"';
        } else if (quoted && at[1] == L'"') {
          argument += L'"';
          ++at;
        } else {
          quoted = !quoted;
        }
        ++at;
        continue;
      }
      // Added before the end test, so that backslashes closing an argument are kept.
      argument.append(backslashes, L'\\');
      if (*at == L'\0' || (!quoted && isBlank(*at))) break;
      argument += *at++;
    }
    // Pushed even when empty: a bare "" is an argument.
    arguments.push_back(argument);
  }
  return arguments;
}

}  // namespace os::detail
