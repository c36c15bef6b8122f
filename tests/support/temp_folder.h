// Test support: a fresh folder under the system's temporary folder, removed with
// everything in it when the object goes; and small helpers to write and read real files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // The full path of `name` inside the folder.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Names of the entries in the folder, sorted.
  std::vector<std::string> entries() const;
  // The names in any folder, sorted.
  static std::vector<std::string> entriesOf(const std::string& folder);

 private:
  std::string path_;
};

// A real, tiny filesystem (tmpfs of `bytes` bytes) mounted in a fresh folder, for tests of
// a full disk. Mounting needs root; where it fails, available() is false.
class SmallFilesystem {
 public:
  explicit SmallFilesystem(std::size_t bytes);
  ~SmallFilesystem();
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;

  bool available() const { return mounted_; }
  std::string file(const std::string& name) const { return folder_.file(name); }
  std::vector<std::string> entries() const { return folder_.entries(); }

 private:
  TempFolder folder_;
  bool mounted_ = false;
};

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readBytes(const std::string& path);

// Runs `action` in a child process with the rights of an unprivileged user (when the
// tests run as root, root bypasses permission checks), and returns its exit status.
int runUnprivileged(const std::function<int()>& action);

// The exit status runWithoutProc() gives where this system lets no test hide /proc.
inline constexpr int kNoNamespace = 77;

// Runs `action` in a child process that sees no /proc, as in a container or a chroot
// without it: a mount namespace of its own with an empty filesystem over /proc. Root makes
// the namespace itself, another user through a user namespace where the system allows
// it. Returns `action`'s exit status, or kNoNamespace.
int runWithoutProc(const std::function<int()>& action);

// A real filesystem that cannot make unnamed files (no O_TMPFILE), as FAT on a USB stick:
// a FAT image on a loop device where the kernel has vfat (root), or else a FUSE mount
// (bindfs). Where neither can be had, available() is false and reason() says why.
class FilesystemWithoutUnnamedFiles {
 public:
  FilesystemWithoutUnnamedFiles();
  ~FilesystemWithoutUnnamedFiles();
  FilesystemWithoutUnnamedFiles(const FilesystemWithoutUnnamedFiles&) = delete;
  FilesystemWithoutUnnamedFiles& operator=(const FilesystemWithoutUnnamedFiles&) = delete;

  bool available() const { return !folder_.empty(); }
  const std::string& reason() const { return reason_; }
  const std::string& kind() const { return kind_; }  // "FAT" or "FUSE"
  const std::string& folder() const { return folder_; }
  std::string file(const std::string& name) const { return folder_ + "/" + name; }

 private:
  TempFolder work_;
  std::string folder_;
  std::string kind_;
  std::string reason_;
};

// Bytes of a PXG file of width x height whose pixel (x, y) has palette index
// index(x, y), padding bits set to `padding` (0 or 1) and trailer `trailer`.
std::vector<std::uint8_t> makePXG(std::uint32_t width, std::uint32_t height,
                                  const std::function<unsigned(std::uint32_t, std::uint32_t)>& index,
                                  bool padding = false, std::uint16_t trailer = 0);

}  // namespace testing_support
