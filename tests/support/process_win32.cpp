// Test support on Windows: running a real program with CreateProcessW, its output captured
// in files, and its memory capped by a job object.
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "os/win32/windows_text.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace testing_support {

namespace {

// One argument quoted as the C runtime splits a command line: backslashes are literal
// except before a quote, where each is doubled.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring result = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    result.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    result += c;
  }
  result.append(2 * backslashes, L'\\');
  return result + L"\"";
}

std::wstring commandLine(const std::string& program, const std::vector<std::string>& arguments) {
  std::wstring line = quoted(os::wideFromUTF8(program));
  for (const std::string& argument : arguments) line += L" " + quoted(os::wideFromUTF8(argument));
  return line;
}

struct Handle {
  HANDLE value = nullptr;
  explicit Handle(HANDLE handle) : value(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~Handle() {
    if (value != nullptr) ::CloseHandle(value);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

HANDLE inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE handle = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot set up the program's standard files");
  return handle;
}

// The processes startProgram() started, by id, until waitForProgram() collects them.
std::mutex startedLock;
std::map<int, HANDLE> started;

// Starts the program suspended (so that a job can take it before it runs) with the given
// standard files; returns its process and thread handles.
// Sets "NAME=value" entries in this process's environment for as long as it lives, and
// puts back what was there before: a program started meanwhile inherits them, as every
// program started here inherits this process's environment.
class EnvironmentSet {
 public:
  explicit EnvironmentSet(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
      const auto equals = entry.find('=');
      const std::wstring name = os::wideFromUTF8(entry.substr(0, equals));
      const DWORD needed = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
      std::optional<std::wstring> before;
      if (needed > 0) {
        std::wstring value(needed, L'\0');
        value.resize(::GetEnvironmentVariableW(name.c_str(), value.data(), needed));
        before = value;
      }
      saved_.emplace_back(name, before);
      const std::wstring value = os::wideFromUTF8(equals == std::string::npos ? "" : entry.substr(equals + 1));
      ::SetEnvironmentVariableW(name.c_str(), value.c_str());
    }
  }
  ~EnvironmentSet() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      ::SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }
  }
  EnvironmentSet(const EnvironmentSet&) = delete;
  EnvironmentSet& operator=(const EnvironmentSet&) = delete;

 private:
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

PROCESS_INFORMATION launch(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& folder, HANDLE out, HANDLE err,
                           const std::vector<std::string>& environment = {}) {
  const EnvironmentSet set(environment);
  Handle nothing(inheritable(L"NUL", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing.value;
  startup.hStdOutput = out != nullptr ? out : nothing.value;
  startup.hStdError = err != nullptr ? err : nothing.value;
  std::wstring line = commandLine(program, arguments);
  const std::wstring wideFolder = os::wideFromUTF8(folder);
  PROCESS_INFORMATION process{};
  // Wine answers ERROR_INTERNAL_ERROR when the new process ended while its loader was still
  // setting it up, before any of the program ran (seen once, in one run of the Windows tests on a
  // busy machine); that start is tried again, twice at most. Any other failure is the test's.
  for (int attempt = 1;; ++attempt) {
    if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr,
                         folder.empty() ? nullptr : wideFolder.c_str(), &startup, &process)) {
      return process;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == 3) {
      throw std::runtime_error("cannot start " + program + " (error " + std::to_string(error) + ")");
    }
    ::Sleep(100);
    line = commandLine(program, arguments);  // CreateProcessW may have written into it
  }
}

// The most memory `process` has held so far, as the system counts it (its peak working
// set or commit, whichever is larger); 0 where the system does not tell.
std::uint64_t peakSoFar(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(process, &counters, sizeof counters)) return 0;
  return std::max<std::uint64_t>(counters.PeakWorkingSetSize, counters.PeakPagefileUsage);
}

// Waits at most 300 s, as the POSIX runner's alarm does; a program that hangs is ended.
// With `peak`, the process's peak memory is sampled every 2 ms until it ends (Wine gives
// no figures for a process that has ended, nor a job's peak).
int waitAndCollect(HANDLE process, std::uint64_t* peak = nullptr) {
  if (peak != nullptr) {
    for (int waited = 0; waited < 150'000 && ::WaitForSingleObject(process, 2) == WAIT_TIMEOUT; ++waited) {
      *peak = std::max(*peak, peakSoFar(process));
    }
  }
  if (::WaitForSingleObject(process, 300'000) == WAIT_TIMEOUT) {
    ::TerminateProcess(process, 128 + 14);
    ::WaitForSingleObject(process, INFINITE);
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  return int(code);
}

}  // namespace

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& folder, std::uint64_t addressSpaceLimit,
                         const std::vector<std::string>& environment) {
  TempFolder capture;
  const std::wstring outPath = os::wideFromUTF8(capture.file("out"));
  const std::wstring errPath = os::wideFromUTF8(capture.file("err"));
  ProcessResult result;
  {
    Handle out(inheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS));
    Handle err(inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS));
    Handle job(::CreateJobObjectW(nullptr, nullptr));
    const PROCESS_INFORMATION process = launch(program, arguments, folder, out.value, err.value, environment);
    Handle processHandle(process.hProcess);
    Handle thread(process.hThread);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (addressSpaceLimit != 0) {
      // Windows caps the memory a process commits: its counterpart of an address-space limit.
      limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
      limits.ProcessMemoryLimit = SIZE_T(addressSpaceLimit);
    }
    ::SetInformationJobObject(job.value, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    ::AssignProcessToJobObject(job.value, process.hProcess);
    ::ResumeThread(process.hThread);
    result.exitCode = waitAndCollect(process.hProcess, &result.peakMemory);
    result.peakMemory = std::max(result.peakMemory, peakSoFar(process.hProcess));
  }
  const auto text = [](const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
  result.out = text(readBytes(capture.file("out")));
  result.err = text(readBytes(capture.file("err")));
  return result;
}

int startProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder) {
  const PROCESS_INFORMATION process = launch(program, arguments, folder, nullptr, nullptr);
  ::ResumeThread(process.hThread);
  ::CloseHandle(process.hThread);
  const std::lock_guard<std::mutex> hold(startedLock);
  started[int(process.dwProcessId)] = process.hProcess;
  return int(process.dwProcessId);
}

namespace {
HANDLE startedProcess(int id) {
  const std::lock_guard<std::mutex> hold(startedLock);
  const auto found = started.find(id);
  if (found == started.end()) throw std::logic_error("no program of id " + std::to_string(id) + " was started");
  return found->second;
}
}  // namespace

bool programRunning(int id) { return ::WaitForSingleObject(startedProcess(id), 0) == WAIT_TIMEOUT; }

void killProgram(int id) { ::TerminateProcess(startedProcess(id), 128 + 9); }

int waitForProgram(int id) {
  const HANDLE process = startedProcess(id);
  const int code = waitAndCollect(process);
  ::CloseHandle(process);
  const std::lock_guard<std::mutex> hold(startedLock);
  started.erase(id);
  return code;
}

}  // namespace testing_support
