// Test support on POSIX: temporary folders, mounts, namespaces and users.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/fault_hook.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace testing_support {

const int kSystemDiskFull = ENOSPC;
const int kSystemIOError = EIO;
// The number in the text is EIO's value on Linux, so it must agree with kSystemIOError.
const char kSystemIOErrorMessage[] = "I/O error 5";

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp replaces the X's in place, so `pattern` ends up as the folder's path. An empty TMPDIR
  // counts as unset.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tavrel-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

SmallFilesystem::SmallFilesystem(std::size_t bytes) {
  // While mounted, this mode stands in for the owner-only mode of mkdtemp's folder, so users other
  // than root can write here too.
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  mounted_ = ::mount("tavrel-test", folder_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallFilesystem::~SmallFilesystem() {
  // Runs before folder_ is destroyed, so the folder is no longer a mount point when it is removed.
  // MNT_DETACH works even while files on it are open.
  if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
}

int runUnprivileged(const std::function<int()>& action) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first: once setuid has given up root, setgid would be refused. Status 99
    // means the rights could not be dropped and `action` did not run.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
    ::_exit(action());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

int runWithoutProc(const std::function<int()>& action) {
  // Read before the fork because, inside a new user namespace, these calls don't give the real ids
  // until the maps are written.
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
        // Flushing here makes a write that the kernel refuses show up in the result.
        return bool(out.flush());
      };
      // Without root outside, the kernel accepts gid_map only after setgroups is denied, so the
      // order matters. "0 1000 1" maps id 0 inside to 1000 outside, for one id.
      if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(user) + " 1") ||
          !put("/proc/self/gid_map", "0 " + std::to_string(group) + " 1")) {
        ::_exit(kNoNamespace);
      }
    }
    // Mounts are made private first, or the empty /proc could spread to the rest of the system.
    // The maps above had to be written while /proc was still there.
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
  // execv does not search PATH, hence the full paths at the callers. A missing tool exits with 127
  // and so counts as a failure.
  return runProgram(program, arguments).exitCode == 0;
}

// True when `folder` refuses unnamed files, as the file routines would ask for one.
bool refusesUnnamedFiles(const std::string& folder) {
  const int descriptor = ::open(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
  if (descriptor >= 0) ::close(descriptor);
  // Only EOPNOTSUPP counts; another error, such as missing rights, says nothing about unnamed
  // files.
  return descriptor < 0 && errno == EOPNOTSUPP;
}

}  // namespace

FilesystemWithoutUnnamedFiles::FilesystemWithoutUnnamedFiles() {
  const std::string mountPoint = work_.file("mounted");
  std::filesystem::create_directory(mountPoint);
  const std::string image = work_.file("fat.img");
  if (::geteuid() == 0) {
    writeBytes(image, {});
    // mkfs.vfat takes the size from the file, so it is grown to 4 MiB (4194304 bytes) first.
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
    // Unmounting needs folder_, so it is cleared afterwards; empty, it makes available() false and
    // leaves the destructor nothing to undo.
    run("/bin/umount", {folder_});
    folder_.clear();
  }
}

FilesystemWithoutUnnamedFiles::~FilesystemWithoutUnnamedFiles() {
  if (folder_.empty()) return;
  // Unmounting comes before work_ is destroyed, since the mount point lies inside it. If
  // fusermount3 fails, umount is tried.
  if (kind_ == "FUSE" && run("/usr/bin/fusermount3", {"-u", folder_})) return;
  run("/bin/umount", {folder_});
}

}  // namespace testing_support
