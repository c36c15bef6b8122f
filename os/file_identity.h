// Which file a path names, whatever its spelling: "./OUT.pxg" and "OUT.pxg", a symbolic
// link and the file it points to, two hard links of one file, and on Windows "out.PXG"
// and "OUT.pxg" all name one file. A program that writes several files compares their
// identities before it writes any, so that no two of its outputs go to one file.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

namespace os {

struct FileIdentity {
  // An existing file (links followed, as opening it would): its device (volume) and its
  // number there, `name` empty. A name no file has yet: the folder it would be made in,
  // identified the same way, and the name (in upper case on Windows, where names are
  // matched without regard to case). A name in a folder that does not exist: device and
  // number 0, and the path as given.
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  std::string name;
  // (Spelt out: the web page's C++ library has no <=> for strings.)
  friend bool operator<(const FileIdentity& a, const FileIdentity& b) {
    return std::tie(a.device, a.number, a.name) < std::tie(b.device, b.number, b.name);
  }
  friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return std::tie(a.device, a.number, a.name) == std::tie(b.device, b.number, b.name);
  }
};

// The identity of the file `path` names, as above. Never fails: what cannot be looked at
// is identified by its spelling.
FileIdentity identityOf(const std::string& path);

}  // namespace os
