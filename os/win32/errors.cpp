// The system's error numbers on Windows (GetLastError) in the runtime's terms. The classic
// runtime passes Windows' own number on: 2, 3, 4 and 5 are the numbers of its own
// messages, anything else reads "I/O error N" with Windows' number (32 for a file another
// program holds without sharing).
#include <windows.h>

#include "os/errors.h"
#include "os/win32/windows_text.h"

namespace os {

bool EInOutError::alreadyExists() const {
  return SystemError == ERROR_FILE_EXISTS || SystemError == ERROR_ALREADY_EXISTS;
}

EInOutError systemInOutError(int windowsError, const std::string& path) {
  int number = 0;
  switch (windowsError) {
    case ERROR_FILE_NOT_FOUND:
      number = io_error::FileNotFound;
      break;
    case ERROR_PATH_NOT_FOUND:
      number = io_error::InvalidFilename;
      break;
    case ERROR_TOO_MANY_OPEN_FILES:
      number = io_error::TooManyOpenFiles;
      break;
    case ERROR_ACCESS_DENIED:
      number = io_error::AccessDenied;
      break;
    case ERROR_DISK_FULL:  // a write that put fewer bytes, as the runtime sees it
    case ERROR_HANDLE_DISK_FULL:
      number = io_error::DiskFull;
      break;
  }
  return inOutErrorFor(number, windowsError, path);
}

std::string systemErrorText(int systemError) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      DWORD(systemError), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return {};
  std::wstring words(text, length);
  ::LocalFree(text);
  while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' ' ||
                            words.back() == L'.')) {
    words.pop_back();
  }
  return utf8FromWide(words);
}

}  // namespace os
