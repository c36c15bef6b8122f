// Safe saves on Windows: the new file under a hidden temporary name in the target's folder,
// pending deletion while it is written (a killed save leaves nothing), flushed, then put
// in place in one step by a rename of the open file (SetFileInformationByHandle with
// FileRenameInfo: replacing, or failing atomically when the name was taken meanwhile).
// A replaced file's attributes are given to the new one.
#include <windows.h>

#include <random>

#include "os/errors.h"
#include "os/fault_hook_internal.h"
#include "os/replacing_file.h"
#include "os/win32/file_information.h"
#include "os/win32/windows_text.h"

namespace os {

namespace {

// The number of names (hard links) the file `path` has; 1 where the system does not say.
unsigned long linksOf(const std::wstring& path) {
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = detail::fileInformation(path, information);
  return known && information.nNumberOfLinks > 1 ? information.nNumberOfLinks : 1;
}

}  // namespace

ReplacingFile::ReplacingFile(const std::string& target, ExistingFile existingFile)
    : target_(target), existing_(existingFile) {
  DWORD attributes = ::GetFileAttributesW(wideFromUTF8(target_).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && existing_ != ExistingFile::Keep) {
    lock_ = ChangeLock(target_);
    attributes = ::GetFileAttributesW(wideFromUTF8(target_).c_str());
  }
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && existing_ == ExistingFile::Keep) throw systemInOutError(ERROR_FILE_EXISTS, target_);
  if (exists) {
    // A folder, a device, or a file Windows would not let be written (Wine run as root
    // would: the attribute is checked here).
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_READONLY)) != 0) {
      throw systemInOutError(ERROR_ACCESS_DENIED, target_);
    }
    if (existing_ == ExistingFile::Replace) {
      const unsigned long names = linksOf(wideFromUTF8(target_));
      if (names > 1) throw ELinkedFile(target_, names);
    }
  }
  replacing_ = exists;
  attributes_ = exists ? unsigned(attributes) : 0;
  temporary_ =
      claimTemporaryName([this](const std::string& name) { file_ = RawFile::openNamedTemporary(name, target_); },
                         unsigned(std::random_device()()));
}

ReplacingFile::~ReplacingFile() {
  // Closing a file still pending deletion removes it.
  if (!committed_) file_ = RawFile();
}

void ReplacingFile::commit() {
  if (replacing_) file_.flush();
  if (const int error = askFaultHook(FileOperation::Rename, target_)) throw systemInOutError(error, target_);
  file_.moveTo(target_, existing_ != ExistingFile::Keep);
  committed_ = true;
  file_.close();
  if (replacing_) ::SetFileAttributesW(wideFromUTF8(target_).c_str(), DWORD(attributes_));
}

}  // namespace os
