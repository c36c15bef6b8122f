// File names cut at their extension: the one rule pxgconv names its outputs by.
#include <gtest/gtest.h>

#include "os/paths.h"

namespace {

TEST(FileNames, TheExtensionIsWhatFollowsTheLastDot) {
  const struct {
    const char* name;
    const char* stem;
    const char* extension;
  } cases[] = {{"BUBBLE.ICN", "BUBBLE", "ICN"}, {"a.tar.gz", "a.tar", "gz"}, {"README", "README", ""},
               {".profile", ".profile", ""},    {"end.", "end", ""},         {"..x", ".", "x"}};
  for (const auto& c : cases) {
    const os::NameParts parts = os::splitName(c.name);
    EXPECT_EQ(parts.stem, c.stem) << c.name;
    EXPECT_EQ(parts.extension, c.extension) << c.name;
  }
}

}  // namespace
