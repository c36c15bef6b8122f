/*
 * Builds the file routines' exceptions from error numbers and chooses the text shown for an
 * exception. A numbered failure gets its fixed message from makeInOutError, which inOutErrorFor
 * completes with the system's number.
 */
#include "os/errors.h"

#include <new>

namespace os {

EInOutError makeInOutError(int errorCode, const std::string& fileName) {
  const auto failure = [&](const char* message) { return EInOutError(errorCode, message, fileName); };
  switch (errorCode) {
    case io_error::FileNotFound:
      return failure("File not found");
    case io_error::InvalidFilename:
      return failure("Invalid filename");
    case io_error::TooManyOpenFiles:
      return failure("Too many open files");
    case io_error::AccessDenied:
      return failure("File access denied");
    case io_error::ReadBeyondEnd:
      return failure("Read beyond end of file");
    case io_error::DiskFull:
      return failure("Disk full");
    default:
      return EInOutError(errorCode, "I/O error " + std::to_string(errorCode), fileName);
  }
}

EInOutError inOutErrorFor(int runtimeNumber, int systemError, const std::string& path) {
  // Without a runtime number the system's serves as both ErrorCode and SystemError, so a system 5
  // reads "I/O error 5", not "File access denied".
  if (runtimeNumber == 0) {
    return EInOutError(systemError, "I/O error " + std::to_string(systemError), path, systemError);
  }
  EInOutError error = makeInOutError(runtimeNumber, path);
  // makeInOutError leaves this 0.
  error.SystemError = systemError;
  return error;
}

// With 3 links the text names 3 hard links and "the other 2".
ELinkedFile::ELinkedFile(std::string fileName, unsigned long links)
    : Error("File has " + std::to_string(links) + " hard links: saving would part this name from the other " +
            std::to_string(links - 1)),
      FileName(std::move(fileName)),
      Links(links) {}

std::string messageOf(const std::exception& error) {
  // The casts also match derived classes, such as std::bad_array_new_length.
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr ||
      dynamic_cast<const std::length_error*>(&error) != nullptr) {
    return "Out of memory";
  }
  return error.what();
}

}  // namespace os
