// File identities on Windows: the volume's serial number and the file's index on it
// (GetFileInformationByHandle), of the file or of its folder; names made full and
// normal by GetFullPathNameW first (trailing dots and spaces go, as Windows drops them).
#include <windows.h>

#include <cwctype>

#include "os/file_identity.h"
#include "os/paths.h"
#include "os/win32/file_information.h"
#include "os/win32/windows_text.h"

namespace os {

bool detail::fileInformation(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& information) {
  const HANDLE file = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = ::GetFileInformationByHandle(file, &information) != 0;
  ::CloseHandle(file);
  return known;
}

namespace {
bool identify(const std::wstring& path, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!detail::fileInformation(path, information)) return false;
  identity.device = information.dwVolumeSerialNumber;
  identity.number = std::uint64_t(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
  return true;
}

std::wstring fullPath(const std::wstring& path) {
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD written = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (written == 0 || written >= needed) return path;
  full.resize(written);
  return full;
}
}  // namespace

FileIdentity identityOf(const std::string& path) {
  FileIdentity identity;
  const std::wstring full = fullPath(wideFromUTF8(path));
  if (identify(full, identity)) return identity;
  const PathParts parts = splitPath(utf8FromWide(full));
  std::wstring name = wideFromUTF8(parts.name);
  for (wchar_t& c : name) c = wchar_t(std::towupper(c));
  identity.name = utf8FromWide(name);
  if (!parts.name.empty() && identify(wideFromUTF8(folderOf(utf8FromWide(full))), identity)) return identity;
  return FileIdentity{0, 0, path};
}

}  // namespace os
