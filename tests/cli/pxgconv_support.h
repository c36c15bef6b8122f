// pxgconv's tests: the program under test and running it in a test's folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "codec/bmp/bmp_format.h"
#include "codec/pxg/pxg_writer.h"
#include "samples/pictures.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace pxgconv_testing {

// The program under test: the one built beside these tests, or TAVREL_PXGCONV's (for a
// run from a copy, as another user).
inline const std::string& pxgconvPath() {
  static const std::string path = [] {
    const char* chosen = std::getenv("TAVREL_PXGCONV");
    return std::string(chosen != nullptr && *chosen != '\0' ? chosen : PXGCONV_PATH);
  }();
  return path;
}

inline testing_support::ProcessResult pxgconv(const testing_support::TempFolder& folder,
                                              const std::vector<std::string>& arguments, std::uint64_t memoryLimit = 0,
                                              const std::vector<std::string>& environment = {}) {
  return testing_support::runProgram(pxgconvPath(), arguments, folder.path(), memoryLimit, environment);
}

// The size of the file that the running pxgconv `id` writes its output to in `folder`
// (unnamed or hidden, never `input`), or -1 while it has none: each system shows it its
// own way.
std::int64_t outputInProgressSize(int id, const std::string& folder, const std::string& input);

// A run of pxgconv that must fail: how its folder is prepared, its arguments, and the one
// message it must print.
struct Failure {
  const char* name;
  std::function<void(testing_support::TempFolder&)> prepare;
  std::vector<std::string> arguments;
  const char* message;
};

// Prepares a folder with in.bmp and in.pxg (9 x 9), then does `more`.
inline std::function<void(testing_support::TempFolder&)> withPictures(
    std::function<void(testing_support::TempFolder&)> more = {}) {
  return [more](testing_support::TempFolder& folder) {
    codec::WriteBMPPicture(samples::photoLike(9, 9), folder.file("in.bmp"));
    codec::WritePXGPicture(samples::photoLike(9, 9), folder.file("in.pxg"));
    if (more) more(folder);
  };
}

// Runs each failure in a fresh folder: exit code 1, exactly its message, and the folder
// as it was before.
inline void expectFailures(const std::vector<Failure>& failures) {
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.name);
    testing_support::TempFolder folder;
    failure.prepare(folder);
    const std::vector<std::string> before = folder.entries();
    const auto result = pxgconv(folder, failure.arguments);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, failure.message);
    EXPECT_EQ(folder.entries(), before);
  }
}

}  // namespace pxgconv_testing
