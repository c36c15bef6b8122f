// Test support: the file routines' fault hook, installed for one scope only, and the
// common test of a conversion failing at each of its reads or writes in turn.
#pragma once

#include <functional>
#include <string>

#include "os/file_routines.h"

namespace testing_support {

// System error numbers for the hook to inject, as this system numbers them: a full disk
// (ENOSPC; ERROR_DISK_FULL on Windows), and an error with no message of the runtime's own
// (EIO; ERROR_CRC on Windows), with the message it gives.
extern const int kSystemDiskFull;
extern const int kSystemIOError;
extern const char kSystemIOErrorMessage[];

// Installs a fault hook and removes it when the scope ends, however it ends (a failed
// assertion returns early), so that no hook outlives its test.
class ScopedFaultHook {
 public:
  explicit ScopedFaultHook(os::FileFaultHook hook = {}) { os::setFileFaultHook(std::move(hook)); }
  ~ScopedFaultHook() { os::setFileFaultHook({}); }
  ScopedFaultHook(const ScopedFaultHook&) = delete;
  ScopedFaultHook& operator=(const ScopedFaultHook&) = delete;

  // Puts `hook` in place of the one installed.
  void replace(os::FileFaultHook hook) { os::setFileFaultHook(std::move(hook)); }
};

// How many times `operation` happens while `action` runs without faults.
int countOperations(os::FileOperation operation, const std::function<void()>& action);

// Runs `action` with its n-th `operation` failing with the system error `error`; returns
// the message of the exception it raised, or "" when it raised none.
std::string messageWithFaultAt(os::FileOperation operation, int n, int error, const std::function<void()>& action);

// Counts the `operation`s of `action`, then runs it once with each of them failing with
// `error` in turn (with `mostRuns`, only about that many of them, evenly spread), calling
// `check(n, message)` after each run, while no hook is installed. Returns how many there
// were.
int failAtEach(os::FileOperation operation, int error, const std::function<void()>& action,
               const std::function<void(int n, const std::string& message)>& check, int mostRuns = 0);

}  // namespace testing_support
