// UTF-8 names as Windows' W functions take them, UTF-16, and back. Windows only.
#pragma once

#include <string>

namespace os {

// `utf8` as UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring wideFromUTF8(const std::string& utf8);
// `wide` as UTF-8.
std::string utf8FromWide(const std::wstring& wide);

}  // namespace os
