/*
 * Cuts and joins paths as plain text, without asking the system whether anything exists.
 */
#include "os/paths.h"

namespace os {

PathParts splitPath(const std::string& path) {
  const auto separator = path.find_last_of(kPathSeparators);
  if (separator == std::string::npos) return PathParts{std::string(), path};
  return PathParts{path.substr(0, separator + 1), path.substr(separator + 1)};
}

NameParts splitName(const std::string& name) {
  const auto dot = name.find_last_of('.');
  // A leading dot makes no extension: ".profile" is all stem, while "a.tar.gz" gives "a.tar" and
  // "gz".
  if (dot == std::string::npos || dot == 0) return NameParts{name, std::string()};
  return NameParts{name.substr(0, dot), name.substr(dot + 1)};
}

std::string lowerASCII(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lowered;
}

std::string folderOf(const std::string& path) {
  std::string folder = splitPath(path).folder;
  if (folder.empty()) return ".";
  // Drops the trailing separator, "a/b/" becoming "a/b"; a lone "/" stays, since emptied it would
  // no longer name the root.
  if (folder.size() > 1) folder.pop_back();
  return folder;
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (std::string(kPathSeparators).find(folder.back()) != std::string::npos) return folder + name;
  return folder + kPreferredSeparator + name;
}

}  // namespace os
