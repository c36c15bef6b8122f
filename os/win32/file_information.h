// What Windows says of an existing file or folder, for the OS layer's own use.
#pragma once

#include <windows.h>

#include <string>

namespace os::detail {

// Fills `information` for the file or folder `path` (links followed), opened without
// access and sharing everything; false where it cannot be opened or asked.
bool fileInformation(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& information);

}  // namespace os::detail
