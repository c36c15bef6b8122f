/*
 * Runs programs on POSIX by fork and exec, in two ways that share one child-side setup. The
 * blocking way gives the child two temporary files for its output, waits for it, and reads them
 * back along with its status and peak memory. The other way returns a process id at once, which
 * the caller then uses to poll, kill and finally collect the child. No state is kept here between
 * calls, so an id is good only until it is collected; after that the system may reuse it.
 */
#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
// In a forked child: sets up its standard files, folder and memory limit, and becomes
// `program`; never returns.
[[noreturn]] void becomeProgram(const std::string& program, const std::vector<std::string>& arguments,
                                const std::string& folder, int out, int err, std::uint64_t addressSpaceLimit,
                                const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    // Splits at the first '=', so "A=b=c" sets A to "b=c"; an entry without '=' sets an empty
    // value.
    const auto equals = entry.find('=');
    ::setenv(entry.substr(0, equals).c_str(), equals == std::string::npos ? "" : entry.c_str() + equals + 1, 1);
  }
  const int nothing = ::open("/dev/null", O_RDWR);
  ::dup2(nothing, 0);
  ::dup2(out < 0 ? nothing : out, 1);
  ::dup2(err < 0 ? nothing : err, 2);
  // This 126, and the 127 after a failed execv, reach the parent as an ordinary exit status.
  if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
  // A program that hangs is ended (SIGALRM) and fails its test instead of holding up the run.
  ::alarm(300);
  if (addressSpaceLimit != 0) {
    const rlimit limit{addressSpaceLimit, addressSpaceLimit};
    ::setrlimit(RLIMIT_AS, &limit);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

}  // namespace

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& folder, std::uint64_t addressSpaceLimit,
                         const std::vector<std::string>& environment) {
  char outPath[] = "/tmp/tavrel-out-XXXXXX";
  char errPath[] = "/tmp/tavrel-err-XXXXXX";
  // mkstemp writes the real name into the array, which is how the output is found again below.
  // With files instead of pipes the child can't block on a full pipe while the parent only waits.
  const int outFile = ::mkstemp(outPath);
  const int errFile = ::mkstemp(errPath);
  if (outFile < 0 || errFile < 0) throw std::runtime_error("cannot capture the program's output");
  const pid_t child = ::fork();
  if (child == 0) becomeProgram(program, arguments, folder, outFile, errFile, addressSpaceLimit, environment);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  ::close(outFile);
  ::close(errFile);
  ProcessResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Linux gives ru_maxrss in KiB: 2048 becomes 2097152 bytes.
  result.peakMemory = std::uint64_t(usage.ru_maxrss) * 1024;
  result.out = slurp(outPath);
  result.err = slurp(errPath);
  ::unlink(outPath);
  ::unlink(errPath);
  return result;
}

int startProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder) {
  const pid_t child = ::fork();
  if (child == 0) becomeProgram(program, arguments, folder, -1, -1, 0, {});
  return child;
}

bool programRunning(int id) {
  // waitid also returns 0 when the child has not ended, so si_pid tells the two apart and has to
  // start as 0. Once the child is collected waitid fails, which reads as not running.
  siginfo_t info{};
  // WNOWAIT: an ended child stays to be collected by waitForProgram.
  return ::waitid(P_PID, id_t(id), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

void killProgram(int id) { ::kill(id, SIGKILL); }

int waitForProgram(int id) {
  int status = 0;
  ::waitpid(id, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace testing_support
