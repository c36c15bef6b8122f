// Test support on Windows: temporary folders. Mounts, namespaces and other users are
// POSIX facilities; where a test asks for them here, it is told they cannot be had.
#include <windows.h>

#include <filesystem>
#include <random>
#include <stdexcept>

#include "support/fault_hook.h"
#include "support/temp_folder.h"

namespace testing_support {

const int kSystemDiskFull = ERROR_DISK_FULL;
const int kSystemIOError = ERROR_CRC;
const char kSystemIOErrorMessage[] = "I/O error 23";

TempFolder::TempFolder() {
  std::random_device seed;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / ("tavrel-test-" + std::to_string(seed()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

SmallFilesystem::SmallFilesystem(std::size_t) {}
SmallFilesystem::~SmallFilesystem() = default;

int runUnprivileged(const std::function<int()>&) { return kNoNamespace; }

int runWithoutProc(const std::function<int()>&) { return kNoNamespace; }

FilesystemWithoutUnnamedFiles::FilesystemWithoutUnnamedFiles()
    : reason_("Windows has no unnamed files: every save there takes the named temporary file") {}
FilesystemWithoutUnnamedFiles::~FilesystemWithoutUnnamedFiles() = default;

}  // namespace testing_support
