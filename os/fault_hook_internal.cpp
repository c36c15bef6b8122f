#include "os/fault_hook_internal.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace os {

namespace {
// The installed hook, shared: a thread asking it keeps the one it found alive while
// another thread installs the next. Without a hook the check is one atomic load.
std::atomic<bool> hookInstalled{false};
std::mutex hookMutex;  // guards `installedHook` and makes the calls one at a time
std::shared_ptr<const FileFaultHook> installedHook;
}  // namespace

void setFileFaultHook(FileFaultHook hook) {
  std::shared_ptr<const FileFaultHook> next = hook ? std::make_shared<const FileFaultHook>(std::move(hook)) : nullptr;
  const std::lock_guard<std::mutex> lock(hookMutex);
  installedHook = std::move(next);
  hookInstalled.store(installedHook != nullptr, std::memory_order_release);
}

int askFaultHook(FileOperation operation, const std::string& path) {
  if (!hookInstalled.load(std::memory_order_acquire)) return 0;
  const std::lock_guard<std::mutex> lock(hookMutex);
  return installedHook ? (*installedHook)(operation, path) : 0;
}

}  // namespace os
