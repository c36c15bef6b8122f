/*
 * Each conversion calls the system twice, first to measure the result and then to fill a string of
 * exactly that length.
 */
#include <windows.h>

#include "os/win32/windows_text.h"

namespace os {

std::wstring wideFromUTF8(const std::string& utf8) {
  // The system call fails on a zero length, so empty text returns before it.
  if (utf8.empty()) return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring wide(std::size_t(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), length);
  return wide;
}

std::string utf8FromWide(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(std::size_t(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), utf8.data(), length, nullptr, nullptr);
  return utf8;
}

}  // namespace os
