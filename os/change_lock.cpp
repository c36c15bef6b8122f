#include "os/change_lock.h"

#include <map>
#include <mutex>

#include "os/change_lock_internal.h"

namespace os {

EFileBusy::EFileBusy(std::string fileName)
    : Error("File is being changed by another program"), FileName(std::move(fileName)) {}

namespace {

// The files this process holds, so that a second hold of one shares the first (a second
// lock of one file would refuse this process itself).
std::mutex heldMutex;
std::map<FileIdentity, std::weak_ptr<detail::HeldFile>>& heldFiles() {
  static std::map<FileIdentity, std::weak_ptr<detail::HeldFile>> files;
  return files;
}

bool isExistingFile(const FileIdentity& identity) { return identity.name.empty() && identity.device | identity.number; }

}  // namespace

ChangeLock::ChangeLock(const std::string& path) {
  // A save of another process may put a new file under the name between the look and the
  // lock: then the name is looked at again, a few times at most (each time another
  // process completed a whole save meanwhile).
  for (int attempt = 0; attempt < 8; ++attempt) {
    const FileIdentity identity = identityOf(path);
    if (!isExistingFile(identity)) return;
    const std::lock_guard<std::mutex> guard(heldMutex);
    auto& files = heldFiles();
    if (const auto found = files.find(identity); found != files.end()) {
      if (std::shared_ptr<detail::HeldFile> shared = found->second.lock()) {
        held_ = std::move(shared);
        return;
      }
      files.erase(found);
    }
    auto held = std::make_shared<detail::HeldFile>();
    if (!detail::holdFile(path, identity, *held)) return;
    if (held->identity == identity && identityOf(path) == identity) {
      files[identity] = held;
      held_ = std::move(held);
      return;
    }
  }
}

ChangeLock::~ChangeLock() {
  if (held_ == nullptr) return;
  const std::lock_guard<std::mutex> guard(heldMutex);
  const FileIdentity identity = held_->identity;
  held_.reset();  // the last owner lets go of the file here
  auto& files = heldFiles();
  if (const auto found = files.find(identity); found != files.end() && found->second.expired()) files.erase(found);
}

ChangeLock::ChangeLock(ChangeLock&& other) noexcept = default;

ChangeLock& ChangeLock::operator=(ChangeLock&& other) noexcept {
  if (this != &other) {
    ChangeLock old(std::move(*this));
    held_ = std::move(other.held_);
  }
  return *this;
}

}  // namespace os
