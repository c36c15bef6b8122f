// The file routines' fault hook, for tests: every system operation of RawFile and of the
// safe save asks it first, and it may act on the real file (delete it, shrink it) or make
// the operation fail with a system error number.
#pragma once

#include <functional>
#include <string>

namespace os {

// The operations the fault hook sees.
enum class FileOperation { Open, Read, Write, Length, Flush, Close, Rename, Remove };

// Called before each operation with the operation and the file's path. Returns 0 to let
// the operation go ahead, or a system error number (errno on POSIX, a GetLastError() value
// on Windows) to make it fail as if the system had said so.
using FileFaultHook = std::function<int(FileOperation, const std::string& path)>;

// Installs `hook` in place of the one before (an empty function removes it). For tests; it
// may be installed while other threads run file operations: each operation asks the hook
// installed when it asks. Calls to the hook from several threads are made one at a time,
// and installing waits for a call under way to end.
void setFileFaultHook(FileFaultHook hook);

}  // namespace os
