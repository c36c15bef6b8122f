// The file routines' errors, and the base of every error Tavrel shows.
//
// Every failure Tavrel reports is an os::Error, a std::runtime_error whose what() is the
// text a person is shown: an EInOutError (below) when a file routine failed, or a
// picture's codec::ImageError (codec/errors.h).
//  - EInOutError: a file routine failed (open, read, write, length, close, rename). Its
//    ErrorCode and message follow the classic runtime's numbering: 2 "File not found",
//    3 "Invalid filename", 4 "Too many open files", 5 "File access denied",
//    100 "Read beyond end of file", 101 "Disk full", and "I/O error N" with the system's
//    error number N for anything else. It also carries the name of the file it failed
//    on and, apart from the runtime's number, the system's own error number (0 where
//    the runtime itself judged the failure: a short read or write).
//    The runtime's numbers are the same on both systems; the system's number is errno on
//    POSIX and GetLastError()'s on Windows, so a failure without a number of its own reads
//    "I/O error 17" on POSIX where Windows says "I/O error 80" (a file that exists).
// Only the window's error report shows these messages, and only the command-line
// converter prints them.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace os {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EInOutError : public Error {
 public:
  EInOutError(int errorCode, const std::string& message, std::string fileName = {}, int systemError = 0)
      : Error(message), ErrorCode(errorCode), FileName(std::move(fileName)), SystemError(systemError) {}
  int ErrorCode;         // the runtime's number, as above
  std::string FileName;  // the file the routine failed on ("" when not known)
  int SystemError;       // the system's error number; 0 when the system reported none

  // True when the failure was a file of that name already existing (an exclusive create
  // or rename that found its name taken).
  bool alreadyExists() const;
};

// A save refused because the file it would replace has other names (hard links): a safe
// save puts a new file under this one name, which would leave the other names with the
// old file. Its what() says so with the count of names.
class ELinkedFile : public Error {
 public:
  ELinkedFile(std::string fileName, unsigned long links);
  std::string FileName;
  unsigned long Links;  // the file's names, this one included
};

// The classic runtime's error numbers for the failures that have their own message.
namespace io_error {
inline constexpr int FileNotFound = 2;
inline constexpr int InvalidFilename = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;
inline constexpr int ReadBeyondEnd = 100;
inline constexpr int DiskFull = 101;
}  // namespace io_error

// The exception for one of the numbered failures above, with its fixed message, about
// the file `fileName`.
EInOutError makeInOutError(int errorCode, const std::string& fileName = {});

// The exception for the system's error `systemError` on `path`, given the runtime's own
// number for it (0 when it has none): without a number of its own the runtime passes the
// system's on ("I/O error N" with N the system's number, whatever the runtime's N means).
EInOutError inOutErrorFor(int runtimeNumber, int systemError, const std::string& path);

// The exception for a failed system call on `path` that gave the system's error number
// `systemError` (errno on POSIX, GetLastError() on Windows). On POSIX:
// a missing file is FileNotFound unless a folder on the way is missing (InvalidFilename);
// no permission, a read-only medium, or a folder, named pipe, device or socket where a
// file was wanted is AccessDenied;
// a full disk or exhausted quota is DiskFull; anything else is "I/O error N" with N the
// errno value itself (so EIO, 5 here, reads "I/O error 5", not "File access denied").
EInOutError systemInOutError(int systemError, const std::string& path);

// The system's own words for its error number `systemError` (strerror on POSIX,
// FormatMessage on Windows, without a closing full stop or line end): "Too many levels of
// symbolic links". Empty where the system has none. The command-line converter adds them
// after a runtime number ("I/O error 40: Too many levels of symbolic links"); the window
// shows the runtime's text alone, as its design does.
std::string systemErrorText(int systemError);

// The text a person is shown for `error`: its what(), except where that is the C++
// library's own wording: memory that could not be had (std::bad_alloc, a container grown
// past its largest size) reads "Out of memory", as the classic runtime's exception does.
std::string messageOf(const std::exception& error);

}  // namespace os
