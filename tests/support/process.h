// Test support: running a real program as a person runs it, with its output captured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
  int exitCode = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// Runs `program` with `arguments` in `folder` (the current folder when empty), with no
// standard input. `addressSpaceLimit` bytes, when not 0, caps the child's memory.
ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& folder = {}, std::uint64_t addressSpaceLimit = 0);

}  // namespace testing_support
