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

// Starts `program` in `folder` with its output thrown away; returns its process id.
int startProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder);

// Waits for the process `id` to end; returns its exit status, or 128 + its signal.
int waitForProgram(int id);

}  // namespace testing_support
