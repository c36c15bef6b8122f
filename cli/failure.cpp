/*
 * Prints a failure in its one-line form, and commits the second file of a pair so that a failure
 * there also says the first one stands.
 */
#include "cli/failure.h"

#include <ostream>

namespace cli {

void report(std::ostream& err, const std::string& file, const std::string& message) {
  err << "pxgconv: " << (file.empty() ? "" : file + ": ") << message << "\n";
}

void commitSecond(os::ReplacingFile& second, const std::string& secondName, const std::string& firstName,
                  const std::string& secondIs) {
  try {
    second.commit();
  } catch (const std::exception&) {
    // failureAbout() rethrows the exception being handled, so it may be called only inside a
    // handler.
    Failure failure = failureAbout(secondName);
    failure.message += " (" + firstName + " is written, " + secondIs + " is not)";
    throw failure;
  }
}

}  // namespace cli
