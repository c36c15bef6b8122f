#include "os/paths.h"

#include <windows.h>

#include <algorithm>

#include "os/win32/windows_text.h"

namespace os {

const char kPathSeparators[] = "\\/";
const char kPreferredSeparator = '\\';

namespace {

// Upper case as the file system compares names (kernel32 alone: pxgconv.exe needs no
// user32).
std::wstring upper(const std::wstring& text) {
  if (text.empty()) return text;
  std::wstring upper(text.size(), L'\0');
  ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), int(text.size()), upper.data(),
                  int(upper.size()), nullptr, nullptr, 0);
  return upper;
}

// Whether `name` matches `pattern` (both upper case): `*` any characters, `?` any one.
// Our own matching, not the system's, which also matches the short 8.3 names ("*.pxg"
// would take "picture.pxgx" through its short name PICTUR~1.PXG).
bool matches(const std::wstring& pattern, const std::wstring& name) {
  std::size_t p = 0, n = 0, starAt = std::wstring::npos, resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      starAt = p++;
      resumeAt = n;
    } else if (starAt != std::wstring::npos) {
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

}  // namespace

std::vector<std::string> expandWildcards(const std::string& argument) {
  const PathParts parts = splitPath(argument);
  if (parts.name.find_first_of("*?") == std::string::npos) return {argument};
  const std::wstring pattern = upper(wideFromUTF8(parts.name));
  WIN32_FIND_DATAW found{};
  const HANDLE search =
      ::FindFirstFileExW(wideFromUTF8(argument).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return {argument};
  std::vector<std::wstring> names;
  do {
    const DWORD skipped = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if ((found.dwFileAttributes & skipped) == 0 && matches(pattern, upper(found.cFileName))) {
      names.emplace_back(found.cFileName);
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  if (names.empty()) return {argument};
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::vector<std::string> files;
  for (const std::wstring& name : names) files.push_back(parts.folder + utf8FromWide(name));
  return files;
}

std::optional<std::string> findFileAnyCase(const std::string& folder, const std::string& name) {
  // The system compares names without case; the name is taken as the folder spells it.
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileExW(wideFromUTF8(joinPath(folder, name)).c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  ::FindClose(search);
  // Not a folder, and its long name (a short 8.3 name may match too).
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || upper(found.cFileName) != upper(wideFromUTF8(name))) {
    return std::nullopt;
  }
  return joinPath(folder, utf8FromWide(found.cFileName));
}

}  // namespace os
