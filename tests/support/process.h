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
  std::uint64_t peakMemory = 0;  // the most memory the program held: resident (POSIX), committed (Windows)
};

// Runs `program` with `arguments` in `folder` (the current folder when empty), with no
// standard input. `addressSpaceLimit` bytes, when not 0, caps the child's memory: its
// address space on POSIX, the memory it commits (a job's limit) on Windows. `environment`
// holds "NAME=value" entries set for the program on top of this process's own. A program
// still running after 300 s is ended.
ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& folder = {}, std::uint64_t addressSpaceLimit = 0,
                         const std::vector<std::string>& environment = {});

// Starts `program` in `folder` with its output thrown away; returns its process id.
int startProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder);

// True while the process `id` (from startProgram) runs.
bool programRunning(int id);

// Ends the process `id` at once, as a crash or a kill by a person would (SIGKILL,
// TerminateProcess); collect it with waitForProgram.
void killProgram(int id);

// Waits for the process `id` to end; returns its exit status, or 128 + its signal.
int waitForProgram(int id);

}  // namespace testing_support

namespace testing_support {

// Another process that holds `file` as a Tavrel process changing it does (os::ChangeLock),
// from the construction, which waits until it does, to the destruction, which ends it.
class HeldByAnotherProcess {
 public:
  explicit HeldByAnotherProcess(const std::string& file);
  ~HeldByAnotherProcess();
  HeldByAnotherProcess(const HeldByAnotherProcess&) = delete;
  HeldByAnotherProcess& operator=(const HeldByAnotherProcess&) = delete;

 private:
  int id_ = -1;
};

}  // namespace testing_support
