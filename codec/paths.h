// Splitting a path into its folder and its name, the one place that knows the separators.
#pragma once

#include <string>

namespace codec {

// The characters that separate folders: "/" on POSIX; "\\" and "/" on Windows, where a
// drive letter or a UNC server name is part of the folder like any other.
extern const char kPathSeparators[];

struct PathParts {
  std::string folder;  // up to and including the last separator; "" for a bare name
  std::string name;    // after the last separator
};

PathParts splitPath(const std::string& path);

// The folder a path names its file in, as a path of its own: "." for a bare name, "/"
// for a file in the root folder.
std::string folderOf(const std::string& path);

}  // namespace codec
