// File names cut at their extension: the one rule pxgconv names its outputs by.
#include <gtest/gtest.h>

#include "os/console.h"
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

// Windows hands a program one command line; pxgconv cuts it as the C runtime does.
TEST(CommandLine, CutAsTheCRuntimeCutsIt) {
  const struct {
    const wchar_t* line;
    std::vector<std::wstring> arguments;
  } cases[] = {
      {L"pxgconv a.pxg b.png", {L"pxgconv", L"a.pxg", L"b.png"}},
      {L"\"C:\\Program Files\\Tavrel\\pxgconv.exe\" -t png  \t x",
       {L"C:\\Program Files\\Tavrel\\pxgconv.exe", L"-t", L"png", L"x"}},
      {L"p \"a b.pxg\" c\"d e\"f", {L"p", L"a b.pxg", L"cd ef"}},
      {L"p C:\\dir\\ \"C:\\dir with space\\\\\" x", {L"p", L"C:\\dir\\", L"C:\\dir with space\\", L"x"}},
      {L"p a\\\"b \"\" \"x\"\"y\"", {L"p", L"a\"b", L"", L"x\"y"}},
      {L"p \u00e9t\u00e9.pxg ", {L"p", L"\u00e9t\u00e9.pxg"}},
      {L"p", {L"p"}},
  };
  for (const auto& c : cases) EXPECT_EQ(os::detail::splitCommandLine(c.line), c.arguments);
}

}  // namespace
