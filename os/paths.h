// Splitting a path into its folder and its name, the one place that knows the separators.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

// The characters that separate folders: "/" on POSIX; "\\" and "/" on Windows, where a
// drive letter or a UNC server name is part of the folder like any other.
extern const char kPathSeparators[];
// The one this system writes when it joins a folder and a name: "/" on POSIX, "\\" on
// Windows.
extern const char kPreferredSeparator;

struct PathParts {
  std::string folder;  // up to and including the last separator; "" for a bare name
  std::string name;    // after the last separator
};

PathParts splitPath(const std::string& path);

// A file name cut at its last dot: the stem before it and the extension after it. A name
// without a dot, or whose only dot leads it (".profile"), has no extension. This is the
// one rule for extensions (the window's caption cuts a program's name at its first dot
// instead, as the form library's title does).
struct NameParts {
  std::string stem;
  std::string extension;  // without the dot; "" for none
};

NameParts splitName(const std::string& name);

// `text` with its ASCII capitals made small letters, every other byte as it is: the one
// way names are compared without case (DOS names have none; extensions and format names
// are matched so).
std::string lowerASCII(std::string_view text);

// The folder a path names its file in, as a path of its own: "." for a bare name, "/"
// for a file in the root folder.
std::string folderOf(const std::string& path);

// `name` in `folder`: joined by the preferred separator unless the folder ends in a
// separator already (or is empty: the name alone).
std::string joinPath(const std::string& folder, const std::string& name);

// The files a command-line argument names. On POSIX the shell has expanded any pattern, so
// this is the argument itself. On Windows, where the command interpreter expands nothing,
// `*` (any characters) and `?` (any one character) in the argument's last part match file
// names without regard to case: the matching files (not folders, nor hidden or system
// files), in the order of their names, each as the folder part of the argument as typed
// followed by its name. An argument without a pattern, or one that matches nothing, is
// given back as it is (it then fails as any missing file does).
std::vector<std::string> expandWildcards(const std::string& argument);

// The file (not a folder) in `folder` ("" for the current one) named `name` in any letter
// case of its ASCII letters, as `folder` joined with the name it has: the one spelled as
// `name` where there is one, else the first in byte order (on POSIX, where "A.MSK" and
// "a.msk" can both exist). On Windows, where names are compared without case anyway,
// `name` in `folder` when that file exists. Nothing when there is none, or the folder
// cannot be read.
std::optional<std::string> findFileAnyCase(const std::string& folder, const std::string& name);

}  // namespace os
