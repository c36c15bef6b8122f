/*
 * Runs an action under a scoped fault hook that either counts its file operations or makes one of
 * them fail.
 */
#include "support/fault_hook.h"

#include <algorithm>
#include <exception>

namespace testing_support {

int countOperations(os::FileOperation operation, const std::function<void()>& action) {
  int count = 0;
  const ScopedFaultHook hook([&](os::FileOperation seen, const std::string&) {
    count += seen == operation;
    return 0;
  });
  action();
  return count;
}

std::string messageWithFaultAt(os::FileOperation operation, int n, int error, const std::function<void()>& action) {
  int seen = 0;
  // Only matching operations advance the counter, so n starts at 1 and operations after the n-th
  // succeed again.
  const ScopedFaultHook hook(
      [&](os::FileOperation made, const std::string&) { return made == operation && ++seen == n ? error : 0; });
  try {
    action();
  } catch (const std::exception& failure) {
    return failure.what();
  }
  return "";
}

int failAtEach(os::FileOperation operation, int error, const std::function<void()>& action,
               const std::function<void(int n, const std::string& message)>& check, int mostRuns) {
  const int total = countOperations(operation, action);
  // Ten operations with mostRuns 3 give step 3, so runs 1, 4, 7 and 10; the minimum of 1 keeps the
  // loop advancing when total is below mostRuns.
  const int step = mostRuns > 0 ? std::max(1, total / mostRuns) : 1;
  for (int n = 1; n <= total; n += step) check(n, messageWithFaultAt(operation, n, error, action));
  return total;
}

}  // namespace testing_support
