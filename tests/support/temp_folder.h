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

// Bytes of a PXG file of width x height whose pixel (x, y) has palette index
// index(x, y), padding bits set to `padding` (0 or 1) and trailer `trailer`.
std::vector<std::uint8_t> makePXG(std::uint32_t width, std::uint32_t height,
                                  const std::function<unsigned(std::uint32_t, std::uint32_t)>& index,
                                  bool padding = false, std::uint16_t trailer = 0);

}  // namespace testing_support
