// pxgconv's failures: what went wrong and the file it concerns, reported as
// "pxgconv: FILE: message".
#pragma once

#include <exception>
#include <iosfwd>
#include <string>

#include "os/change_lock.h"
#include "os/errors.h"
#include "os/replacing_file.h"

namespace cli {

struct Failure {
  std::string file;
  std::string message;
  bool noPicture = false;  // the file was read and holds no picture: in a survey, one line of it
};

// Writes the one line pxgconv reports a failure in: "pxgconv: FILE: message", or
// "pxgconv: message" when no file is named.
void report(std::ostream& err, const std::string& file, const std::string& message);
inline void report(std::ostream& err, const Failure& failure) { report(err, failure.file, failure.message); }

inline constexpr const char* kAlreadyExists = "already exists (use -f to replace it)";

// A file routine's message for a person: the runtime's text, and after a bare runtime
// number the system's own words for it ("I/O error 40: Too many levels of symbolic
// links"), which the runtime's text leaves out.
inline std::string withSystemWords(const os::EInOutError& error) {
  std::string message = error.what();
  if (error.SystemError == 0 || message.rfind("I/O error ", 0) != 0) return message;
  const std::string words = os::systemErrorText(error.SystemError);
  return words.empty() ? message : message + ": " + words;
}

// The Failure for the exception being handled: a file routine's error names its own
// file, any other error `file`.
inline Failure failureAbout(const std::string& file) {
  try {
    throw;
  } catch (const os::EInOutError& error) {
    const std::string& named = error.FileName.empty() ? file : error.FileName;
    if (error.alreadyExists()) return Failure{named, kAlreadyExists};
    return Failure{named, withSystemWords(error)};
  } catch (const os::EFileBusy& error) {
    return Failure{error.FileName, error.what()};
  } catch (const os::ELinkedFile& error) {
    return Failure{error.FileName, std::string(error.what()) + " (use --break-links to replace this name alone)"};
  } catch (const std::exception& error) {
    return Failure{file, os::messageOf(error)};
  }
}

// Runs `step`, turning any error it raises into a Failure attributed to `file` (unless the
// error names its own).
template <class Step>
auto attributedTo(const std::string& file, Step&& step) {
  try {
    return step();
  } catch (const std::exception&) {
    throw failureAbout(file);
  }
}

// Commits `second`, the second of two files written together (a picture and its mask),
// once the first, `firstName`, has been: a failure then is a Failure about `secondName`
// saying that the first is written and it is not ("... (A.ICN is written, its mask is
// not)").
void commitSecond(os::ReplacingFile& second, const std::string& secondName, const std::string& firstName,
                  const std::string& secondIs);

}  // namespace cli
