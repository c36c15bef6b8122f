#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/process.h"

namespace testing_support {

HeldByAnotherProcess::HeldByAnotherProcess(const std::string& file) {
  const std::string ready = file + ".held";
  std::filesystem::remove(ready);
  // The one built beside the tests, or TAVREL_HOLD_FILE's (for a run from a copy, as
  // another user).
  const char* chosen = std::getenv("TAVREL_HOLD_FILE");
  id_ = startProgram(chosen != nullptr && *chosen != '\0' ? chosen : HOLD_FILE_PATH, {file, ready}, {});
  for (int waited = 0; waited < 3000 && !std::filesystem::exists(ready); ++waited) {
    if (!programRunning(id_)) throw std::runtime_error("hold_file ended without holding " + file);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::filesystem::remove(ready);
}

HeldByAnotherProcess::~HeldByAnotherProcess() {
  killProgram(id_);
  waitForProgram(id_);
}

}  // namespace testing_support
