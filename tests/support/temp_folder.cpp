#include "support/temp_folder.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "codec/pxg_format.h"
#include "support/process.h"

namespace testing_support {

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tavrel-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Give back write rights that a test may have taken away, so that everything goes.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::entries() const {
  std::vector<std::string> names;
  for (auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

SmallFilesystem::SmallFilesystem(std::size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  mounted_ = ::mount("tavrel-test", folder_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallFilesystem::~SmallFilesystem() {
  if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int runUnprivileged(const std::function<int()>& action) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
    ::_exit(action());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

int runWithoutProc(const std::function<int()>& action) {
  const uid_t user = ::getuid();
  const gid_t group = ::getgid();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0) {
      // Not root: a user namespace in which this user is root, mapped to itself.
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(kNoNamespace);
      const auto put = [](const char* path, const std::string& text) {
        std::ofstream out(path);
        out << text;
        return bool(out.flush());
      };
      if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(user) + " 1") ||
          !put("/proc/self/gid_map", "0 " + std::to_string(group) + " 1")) {
        ::_exit(kNoNamespace);
      }
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tavrel-no-proc", "/proc", "tmpfs", 0, "size=16k") != 0 || ::access("/proc/self", F_OK) == 0) {
      ::_exit(kNoNamespace);
    }
    ::_exit(action());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

namespace {

// Runs a command quietly; true when it succeeded.
bool run(const std::string& program, const std::vector<std::string>& arguments) {
  return runProgram(program, arguments).exitCode == 0;
}

// True when `folder` refuses unnamed files, as the file routines would ask for one.
bool refusesUnnamedFiles(const std::string& folder) {
  const int descriptor = ::open(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
  if (descriptor >= 0) ::close(descriptor);
  return descriptor < 0 && errno == EOPNOTSUPP;
}

}  // namespace

FilesystemWithoutUnnamedFiles::FilesystemWithoutUnnamedFiles() {
  const std::string mountPoint = work_.file("mounted");
  std::filesystem::create_directory(mountPoint);
  const std::string image = work_.file("fat.img");
  if (::geteuid() == 0) {
    writeBytes(image, {});
    std::filesystem::resize_file(image, 4 << 20);
    if (run("/sbin/mkfs.vfat", {"-n", "TAVREL", image}) && run("/bin/mount", {"-o", "loop", image, mountPoint})) {
      folder_ = mountPoint;
      kind_ = "FAT";
    }
  }
  if (folder_.empty()) {
    const std::string source = work_.file("source");
    std::filesystem::create_directory(source);
    if (run("/usr/bin/bindfs", {"--no-allow-other", source, mountPoint})) {
      folder_ = mountPoint;
      kind_ = "FUSE";
    }
  }
  if (folder_.empty()) {
    reason_ = "neither a FAT image (root, a kernel with vfat, mkfs.vfat) nor a FUSE mount (bindfs) can be had here";
  } else if (!refusesUnnamedFiles(folder_)) {
    reason_ = "the " + kind_ + " filesystem here makes unnamed files after all";
    run("/bin/umount", {folder_});
    folder_.clear();
  }
}

FilesystemWithoutUnnamedFiles::~FilesystemWithoutUnnamedFiles() {
  if (folder_.empty()) return;
  if (kind_ == "FUSE" && run("/usr/bin/fusermount3", {"-u", folder_})) return;
  run("/bin/umount", {folder_});
}

std::vector<std::uint8_t> makePXG(std::uint32_t width, std::uint32_t height,
                                  const std::function<unsigned(std::uint32_t, std::uint32_t)>& index, bool padding,
                                  std::uint16_t trailer) {
  const std::uint32_t planeBytes = codec::PlaneBytes(width);
  std::vector<std::uint8_t> bytes = {std::uint8_t((width - 1) & 0xFF), std::uint8_t((width - 1) >> 8),
                                     std::uint8_t((height - 1) & 0xFF), std::uint8_t((height - 1) >> 8)};
  for (std::uint32_t y = 0; y < height; ++y) {
    std::vector<std::uint8_t> row(4 * planeBytes, 0);
    for (std::uint32_t x = 0; x < planeBytes * 8; ++x) {
      const unsigned value = x < width ? index(x, y) : (padding ? 15u : 0u);
      for (unsigned plane = 0; plane < 4; ++plane) {
        if (value & (8u >> plane)) row[plane * planeBytes + x / 8] |= std::uint8_t(0x80u >> (x % 8));
      }
    }
    bytes.insert(bytes.end(), row.begin(), row.end());
  }
  bytes.push_back(std::uint8_t(trailer & 0xFF));
  bytes.push_back(std::uint8_t(trailer >> 8));
  return bytes;
}

}  // namespace testing_support
