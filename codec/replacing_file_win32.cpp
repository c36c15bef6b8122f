// Safe saves on Windows: the new file under a hidden temporary name in the target's folder,
// flushed, then put in place in one step by MoveFileExW (replacing: REPLACE_EXISTING with
// WRITE_THROUGH; keeping: without REPLACE_EXISTING, which fails atomically with 183 when
// the name is taken meanwhile). A replaced file's attributes are given to the new one.
#include <windows.h>

#include "codec/errors.h"
#include "codec/paths.h"
#include "codec/replacing_file.h"
#include "codec/windows_text.h"

namespace codec {

ReplacingFile::ReplacingFile(const std::string& target, ExistingFile existingFile)
    : target_(target), existing_(existingFile) {
  const DWORD attributes = ::GetFileAttributesW(wideFromUTF8(target_).c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && existing_ == ExistingFile::Keep) throw systemInOutError(ERROR_FILE_EXISTS, target_);
  if (exists) {
    // A folder, a device, or a file Windows would not let be written (Wine run as root
    // would: the attribute is checked here).
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_READONLY)) != 0) {
      throw systemInOutError(ERROR_ACCESS_DENIED, target_);
    }
  }
  replacing_ = exists;
  attributes_ = exists ? unsigned(attributes) : 0;
  file_ = RawFile::openUnnamed(folderOf(target_), target_);
  temporary_ =
      claimTemporaryName([this](const std::string& name) { file_ = RawFile::openNamedTemporary(name, target_); });
}

ReplacingFile::~ReplacingFile() {
  if (committed_) return;
  file_ = RawFile();
  if (!temporary_.empty()) ::DeleteFileW(wideFromUTF8(temporary_).c_str());
}

void ReplacingFile::commit() {
  if (replacing_) file_.flush();
  file_.close();
  int error = detail::askFaultHook(FileOperation::Rename, target_);
  if (error == 0) {
    const DWORD how = MOVEFILE_WRITE_THROUGH | (existing_ == ExistingFile::Replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!::MoveFileExW(wideFromUTF8(temporary_).c_str(), wideFromUTF8(target_).c_str(), how)) {
      error = int(::GetLastError());
    }
  }
  if (error != 0) throw systemInOutError(error, target_);
  committed_ = true;
  if (replacing_) ::SetFileAttributesW(wideFromUTF8(target_).c_str(), DWORD(attributes_));
}

}  // namespace codec
